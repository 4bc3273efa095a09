// Arbitrary bytes as an archive file: the marker search, the main block and every header the
// walk reaches, the comment look-up with its sub-block unpacking, then the archive test (every
// entry's checks and decoding, nothing written).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "unit/test_frontend.h"
#include "archive/archive_reader.h"
#include "archive/extract_options.h"
#include "extract/comment.h"
#include "extract/extract.h"
#include "support/frontend.h"
#include "support/password.h"

namespace {

const zup::Secret& fuzz_password() {
    static const zup::Secret password = [] {
        std::string text = "fuzz";
        return zup::take_password(text);
    }();
    return password;
}

// Lines go nowhere; a fatal error on a walk over a regular file is a finding, so it traps with
// the input kept by libFuzzer.
class QuietFrontend : public zup::testing::NullFrontend {
public:
    void end_of_run() override { __builtin_trap(); }
    const zup::Secret* ask_password(const std::string&) override { return &fuzz_password(); }
    zup::OverwriteAnswer ask_overwrite(std::string&, int64_t, uint32_t) override { return zup::OverwriteAnswer::skip; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietFrontend frontend;
    zup::set_frontend(&frontend);
    static const std::string path = "/tmp/zup_header_fuzz_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    zup::ExtractOptions options;
    // A known password: enciphered headers are deciphered instead of asked for (a question
    // without a front end would end the process).
    options.password = &fuzz_password();
    zup::ArchiveReader reader(&options);
    if (reader.open(path) && reader.is_archive(true) && reader.is_open()) {
        for (int i = 0; i < 1000 && reader.is_open(); ++i) {
            if (reader.read_header() <= 0) break;
            reader.seek_to_next();
        }
    }
    reader.close();
    zup::ArchiveReader again(&options);
    if (again.open(path) && again.is_archive(false)) {
        std::vector<uint8_t> comment;
        zup::get_comment(again, comment);
    }
    again.close();
    zup::test_archive(path);
    // Each input is written afresh: none is left behind after the run (a replay in every test
    // run, a campaign of millions).
    std::remove(path.c_str());
    return 0;
}
