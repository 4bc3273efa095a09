// Arbitrary bytes as an archive file: the marker search, the main block and every header the
// walk reaches, then the comment look-up with its sub-block unpacking.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract_options.h"
#include "extract/comment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/zup_header_fuzz_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    zup::ExtractOptions options;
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
    return 0;
}
