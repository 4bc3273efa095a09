// Extraction speed of an encrypted packed file against the same file unencrypted: the archive
// read through the header reader, the data pipe (which deciphers) and the LZ decoder, output
// checked by CRC only. The key derivation is done once before timing (the key cache keeps it).
// The data: the benchmark corpus's text.txt and random.bin. Prints only.
//
//   bench_crypt_pipe [--max-mib=N] [CORPUS]   (N MiB of each file at most, default 16; CORPUS
//                                              defaults to ZUP_BENCH_CORPUS)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "base/crc32.h"
#include "bench/corpus.h"
#include "codec/lz/lz_compress.h"
#include "codec/lz/lz_decoder.h"
#include "extract/data_pipe.h"
#include "pack/archive_writer.h"
#include "support/password.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char kPassword[] = "bench password";

// As the stub takes a typed one, and one for the whole run as the stub keeps it: the key cache
// knows a password by its Secret.
const zup::Secret& bench_password() {
    static const zup::Secret password = [] {
        std::string text = kPassword;
        return zup::take_password(text);
    }();
    return password;
}

fs::path write_archive(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& packed, bool encrypted,
                       const std::string& tag) {
    const zup::Secret& password = bench_password();
    zup::ArchiveEntry e;
    e.name = "data.bin";
    e.data = packed;
    e.method = 0x33;
    e.unp_size = plain.size();
    e.file_crc = ~zup::crc32_update(0xFFFFFFFFu, plain.data(), plain.size());
    if (encrypted) {
        e.password = &password;
        e.salt = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    }
    zup::ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(e);
    w.end_block();
    const fs::path path = fs::temp_directory_path() / ("zup_bench_crypt_pipe_" + tag + ".zup");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.size()));
    return path;
}

// One extraction in test mode; seconds, and whether the CRC matched.
double extract_once(const fs::path& path, zup::LzDecoder& decoder, zup::DataPipe& pipe, bool& ok) {
    const auto start = Clock::now();
    zup::ArchiveReader reader;
    reader.open(path.string());
    reader.is_archive(false);
    reader.read_header();
    zup::FileBlock& block = reader.file_block();
    pipe.reset();
    pipe.packed_read = 0;
    pipe.unpacked_written = 0;
    pipe.unpacked_crc = 0xFFFFFFFF;
    const zup::Secret& password = bench_password();
    pipe.set_encryption((block.head.flags & zup::kFileEncrypted) != 0 ? block.unp_ver : 0, &password,
                        block.unp_ver >= 36, (block.head.flags & zup::kFileSalt) != 0 ? block.salt.data() : nullptr);
    pipe.remaining_packed = int64_t(block.full_pack_size);
    pipe.progress_on = false;
    pipe.set_files(&reader, nullptr);
    pipe.test = true;
    decoder.set_dest_size(block.full_unp_size);
    decoder.run(block.unp_ver, false);
    ok = ~pipe.unpacked_crc == block.file_crc;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const zup::bench::CorpusArguments arguments = zup::bench::corpus_arguments(argc, argv, 16);
    const std::string& dir = arguments.dir;
    const size_t mib = arguments.max_mib;
    std::printf("crypt_pipe: %s, at most %zu MiB per file, best of 5 runs, unpacked MiB/s\n", dir.c_str(), mib);
    for (const char* name : {"text.txt", "random.bin"}) {
        const std::vector<uint8_t> plain = zup::bench::read_corpus_file(dir, name, mib << 20);
        const std::vector<uint8_t> packed = zup::lz_compress(plain.data(), plain.size(), 1);
        const fs::path plain_archive = write_archive(plain, packed, false, "plain");
        const fs::path encrypted_archive = write_archive(plain, packed, true, "enc");

        zup::DataPipe pipe;
        zup::LzDecoder decoder(&pipe);
        decoder.setup_window();
        double best[2] = {1e30, 1e30};
        bool all_ok = true;
        bool ok = false;
        extract_once(encrypted_archive, decoder, pipe, ok);  // derives the key once
        for (int run = 0; run < 5; ++run) {
            for (int k = 0; k < 2; ++k) {
                const double s = extract_once(k == 0 ? plain_archive : encrypted_archive, decoder, pipe, ok);
                all_ok = all_ok && ok;
                if (s < best[k]) best[k] = s;
            }
        }
        const double size_mib = double(plain.size()) / (1 << 20);
        std::printf("%-16s packed %5.1f%%  unencrypted %8.1f  encrypted %8.1f  ratio %.3f  %s\n",
                    name, 100.0 * double(packed.size()) / double(plain.size()),
                    size_mib / best[0], size_mib / best[1], best[0] / best[1], all_ok ? "CRC ok" : "CRC FAILED");
        fs::remove(plain_archive);
        fs::remove(encrypted_archive);
    }
    return 0;
}
