// Compression ratio and speed of the LZ packer per level on the benchmark corpus's files (a
// prefix of each; solid, in the corpus's order), next to gzip -9 and xz -9 run on the same
// bytes. Prints figures only.
//
//   bench_lz_pack [--max-mib=N] [CORPUS]   (N MiB of each file, default 2; CORPUS defaults to
//                                           ZUP_BENCH_CORPUS)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bench/corpus.h"
#include "codec/lz/lz_compress.h"
#include "codec/lz/lz_decoder.h"
#include "codec/memory_io.h"

using Bytes = std::vector<uint8_t>;

namespace {

// CPU seconds of this process (or of its finished children): the machine is shared, so
// wall-clock time would mostly measure the other users.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Size of the output of an external compressor over the file, or 0 when it is missing.
size_t external_size(const std::string& cmd, const std::string& path, double* secs) {
    const double t = cpu_seconds(RUSAGE_CHILDREN);
    FILE* p = popen((cmd + " < " + path + " 2>/dev/null").c_str(), "r");
    if (!p) return 0;
    size_t total = 0;
    char buf[65536];
    size_t k;
    while ((k = fread(buf, 1, sizeof buf, p)) > 0) total += k;
    pclose(p);
    *secs = cpu_seconds(RUSAGE_CHILDREN) - t;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const zup::bench::CorpusArguments arguments = zup::bench::corpus_arguments(argc, argv, 2);
    const std::string& dir = arguments.dir;
    const size_t max_mib = arguments.max_mib;
    std::vector<std::pair<std::string, Bytes>> corpus;
    for (const char* name : zup::bench::kCorpusFiles)
        corpus.push_back({name, zup::bench::read_corpus_file(dir, name, max_mib << 20)});
    Bytes all;
    for (const auto& f : corpus) all.insert(all.end(), f.second.begin(), f.second.end());
    const double mib = double(all.size()) / 1048576.0;
    std::printf("corpus %s: %zu files, %.2f MiB\n\n", dir.c_str(), corpus.size(), mib);
    std::printf("%-12s %12s %8s %10s %10s  %s\n", "engine", "packed", "ratio", "pack MB/s",
                "unpack MB/s", "check");
    std::printf("(MB/s per CPU second)\n");

    for (int level = zup::kLzLevelFastest; level <= zup::kLzLevelBest; ++level) {
        zup::LzPacker packer;
        std::vector<Bytes> packed;
        size_t total = 0;
        const double t0 = cpu_seconds(RUSAGE_SELF);
        for (size_t i = 0; i < corpus.size(); ++i) {
            packed.push_back(packer.pack_file(corpus[i].second.data(), corpus[i].second.size(),
                                              level, i > 0));
            total += packed.back().size();
        }
        const double pack_s = cpu_seconds(RUSAGE_SELF) - t0;

        zup::MemoryIo io;
        auto dec = std::make_unique<zup::LzDecoder>(&io);
        dec->setup_window();
        bool ok = true;
        const double t1 = cpu_seconds(RUSAGE_SELF);
        for (size_t i = 0; i < corpus.size(); ++i) {
            io.set_input(packed[i]);
            io.output.clear();
            dec->set_dest_size(corpus[i].second.size());
            dec->run(29, i > 0);
            ok = ok && io.output == corpus[i].second;
        }
        const double unpack_s = cpu_seconds(RUSAGE_SELF) - t1;
        std::printf("zup -%d%-7s %12zu %7.2f%% %10.2f %10.2f  %s\n", level, " solid", total,
                    100.0 * double(total) / double(all.size()), mib / pack_s, mib / unpack_s,
                    ok ? "ok" : "MISMATCH");
    }

    char path[] = "/tmp/zup_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        FILE* f = fdopen(fd, "wb");
        fwrite(all.data(), 1, all.size(), f);
        fclose(f);
        for (const char* cmd : {"gzip -9 -c", "xz -9 -c"}) {
            double s = 0;
            const size_t k = external_size(cmd, path, &s);
            if (k == 0)
                std::printf("%-12s %12s\n", cmd, "(not found)");
            else
                std::printf("%-12s %12zu %7.2f%% %10.2f %10s\n", cmd, k,
                            100.0 * double(k) / double(all.size()), mib / s, "-");
        }
        std::remove(path);
    }

    std::printf("\nper file at level 3 (non-solid):\n");
    for (const auto& f : corpus) {
        zup::LzPacker packer;
        const Bytes p = packer.pack_file(f.second.data(), f.second.size(), 3, false);
        const auto& st = packer.stats();
        std::printf("  %-12s %9zu -> %9zu  %6.2f%%  filters: x86 %u, delta %u (channels %u)\n",
                    f.first.c_str(), f.second.size(), p.size(),
                    100.0 * double(p.size()) / double(f.second.size()), st.x86_blocks,
                    st.delta_blocks, st.delta_channels);
    }
    return 0;
}
