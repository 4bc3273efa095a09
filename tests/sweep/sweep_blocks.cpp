// Lists where each block of an archive (or self-extractor) begins and ends, as the stub's own
// reader walks it: one line "begin header-end next type" per block, file offsets in decimal. The sweep uses
// it to tell a cut exactly between blocks (which looks like the archive's end) from a cut inside
// one. The second argument is the password of enciphered headers.
#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "archive/extract_options.h"
#include "support/password.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sweep_blocks ARCHIVE [PASSWORD]\n");
        return 2;
    }
    zup::ExtractOptions options;
    std::string text = argc > 2 ? argv[2] : "";
    const zup::Secret password = zup::take_password(text);
    options.password = &password;
    zup::ArchiveReader reader(&options);
    if (!reader.open(argv[1]) || !reader.is_archive(false) || !reader.is_open()) {
        std::fprintf(stderr, "sweep_blocks: %s is not a readable archive\n", argv[1]);
        return 1;
    }
    auto print = [&reader](int64_t header_end) {
        std::printf("%lld %lld %lld %d\n", static_cast<long long>(reader.cur_block_pos()),
                    static_cast<long long>(header_end), static_cast<long long>(reader.next_block_pos()),
                    int(reader.header_type()));
    };
    print(reader.tell());  // the main block: is_archive leaves the position after it
    while (reader.is_open() && reader.read_header() > 0) {
        print(reader.tell());
        reader.seek_to_next();
    }
    return 0;
}
