// Compression ratio and speed of the LZ packer per level on a generated mixed corpus, next to
// gzip -9 and xz -9 run on the same bytes. Prints figures only.
//
//   bench_lz_pack [corpus-scale]     (scale 1 = about 8 MiB)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "pack/lz_compress.h"
#include "unpack/lz_decoder.h"
#include "unpack/memory_io.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes read_prefix(const char* path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    Bytes d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() > limit) d.resize(limit);
    return d;
}

// The source tree, from this file's own path.
std::string source_root() {
    std::string p = __FILE__;
    const size_t k = p.rfind("bench/");
    return k == std::string::npos ? std::string() : p.substr(0, k);
}

// Text, source, an executable, records, a 24-bit image, 16-bit audio, random data and runs.
std::vector<std::pair<std::string, Bytes>> make_corpus(double scale) {
    std::mt19937 rng(1);
    std::vector<std::pair<std::string, Bytes>> c;
    const auto n = [&](double mib) { return size_t(mib * scale * 1048576); };
    {
        static const char* w[] = {"the", "archive", "of", "and", "window", "to", "a", "file",
                                  "in", "is", "decoder", "that", "for", "stream", "it", "with"};
        std::string s;
        while (s.size() < n(1.5)) {
            s += w[rng() % 16];
            s += (rng() % 9 == 0) ? ".\n" : " ";
        }
        c.push_back({"text", Bytes(s.begin(), s.end())});
    }
    {
        Bytes src;
        for (const char* f : {"pack/lz_encoder.cpp", "pack/lz_compress.cpp", "unpack/lz_decoder.cpp",
                              "unpack/filter_machine.cpp", "unpack/standard_filters.cpp"}) {
            const Bytes b = read_prefix((source_root() + f).c_str(), 1 << 20);
            src.insert(src.end(), b.begin(), b.end());
        }
        c.push_back({"source", src});
    }
    c.push_back({"executable", read_prefix("/bin/bash", n(2))});
    {
        Bytes r;
        for (uint32_t i = 0; r.size() < n(1); ++i) {
            const uint32_t f[4] = {1000 + i, 1700000000u + i * 37, uint32_t(rng() % 100000), 0};
            for (uint32_t v : f)
                for (int k = 0; k < 4; ++k) r.push_back(uint8_t(v >> (8 * k)));
            for (int k = 0; k < 12; ++k) r.push_back(uint8_t('a' + rng() % 4));
        }
        c.push_back({"records", r});
    }
    {
        Bytes img;
        const int wd = 640;
        for (int y = 0; img.size() < n(1); ++y)
            for (int x = 0; x < wd; ++x) {
                img.push_back(uint8_t(128 + 100 * std::sin(x * 0.02) * std::cos(y * 0.03) + rng() % 5));
                img.push_back(uint8_t(x * 255 / wd + rng() % 3));
                img.push_back(uint8_t(y));
            }
        c.push_back({"image24", img});
    }
    {
        Bytes a;
        for (size_t i = 0; a.size() < n(1); ++i) {
            const int16_t s = int16_t(9000 * std::sin(i * 0.0627) + int(rng() % 200) - 100);
            const int16_t t = int16_t(7000 * std::sin(i * 0.047) + int(rng() % 200) - 100);
            for (int16_t v : {s, t}) {
                a.push_back(uint8_t(uint16_t(v)));
                a.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
        c.push_back({"audio16", a});
    }
    {
        Bytes r(n(0.25));
        for (auto& b : r) b = uint8_t(rng());
        c.push_back({"random", r});
    }
    {
        Bytes r;
        while (r.size() < n(0.5)) r.insert(r.end(), 100 + rng() % 5000, uint8_t(rng() % 3));
        c.push_back({"runs", r});
    }
    return c;
}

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
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto corpus = make_corpus(scale > 0 ? scale : 1.0);
    Bytes all;
    for (const auto& f : corpus) all.insert(all.end(), f.second.begin(), f.second.end());
    const double mib = double(all.size()) / 1048576.0;
    std::printf("corpus: %zu files, %.2f MiB\n\n", corpus.size(), mib);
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
