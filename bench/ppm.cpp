// Pure PPM decoding (every byte through the model, no match codes) of the corpus's text.txt, next
// to 7zz's decoder of the same model (variant H) run on the same text with the same order and
// memory. Ours is packed with the packer's PPM encoder and unpacked by the self-extractor's own
// path (the LZ decoder driving the PPM model) in this process; 7zz is timed as a whole process
// (`7zz t`, which also reads the archive and checks a CRC). Both in CPU seconds (user + system),
// run in pairs, one of each decoder back to back. Two ratios per setting: the best speeds'
// (best of the runs), and the median of the pairs' ratios, which is the one compared: the
// machine's speed drifts by 10-40% over minutes on a shared host, and a pair's two runs see the
// same machine where two bests may come from different moments. Prints figures only.
//
//   bench_ppm [--runs=N] [--max-mib=N] [--input=FILE] [CORPUS] [order:mib ...]
//
// CORPUS defaults to ZUP_BENCH_CORPUS. --input measures FILE instead of the corpus's text.txt:
// the text an installer carries (a tar of a tree's headers or documents) fills the model
// differently from one long book. The default settings are orders 2, 4, 6, 8, 10, 12, 16 at
// each memory size of the packer's levels (8, 16, 32, 64, 128 MiB), and the level 5 model
// (order 22, 128 MiB).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/corpus.h"
#include "codec/lz/lz_decoder.h"
#include "codec/memory_io.h"
#include "codec/ppm/ppm_encoder.h"
#include "codec/ppm/ppm_match.h"

namespace {

namespace fs = std::filesystem;

// CPU seconds (user + system) of this process or of its finished children: the machine is
// shared, so CPU time compares engines more fairly than wall time.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Unpacks one file's stream as the self-extractor does; returns the CPU time. With check the
// output is kept (which costs time) and compared with text.
double unpack_seconds(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& text, bool check,
                      bool* same) {
    auto decoder = std::make_unique<zup::LzDecoder>(nullptr);
    decoder->setup_window();
    zup::MemoryIo io(packed);
    io.keep_output = check;
    if (check) io.output.reserve(text.size());
    decoder->set_io(&io);
    decoder->set_dest_size(text.size());
    const double start = cpu_seconds(RUSAGE_SELF);
    decoder->run(29, false);
    const double t = cpu_seconds(RUSAGE_SELF) - start;
    if (check) *same = io.output == text;
    return t;
}

// Runs command and returns its CPU time, or -1 when it fails.
double time_command(const std::string& command) {
    const double start = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return -1;
    return cpu_seconds(RUSAGE_CHILDREN) - start;
}

struct Setting {
    int order = 0, mib = 0;
    size_t zup_size = 0, peer_size = 0;
    double zup_speed = 0, peer_speed = 0;  // MiB of text per CPU second, best runs; 0: failed
    double paired = 0;                     // median over the pairs of zup's speed / 7zz's
    bool same = false;
};

bool parse_setting(const char* text, Setting& s) {
    char rest = 0;
    return std::sscanf(text, "%d:%d%c", &s.order, &s.mib, &rest) == 2;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as they are measured
    int runs = 3;
    size_t max_mib = 0;
    const char* corpus_argument = nullptr;
    const char* input = nullptr;
    std::vector<Setting> settings;
    for (int i = 1; i < argc; ++i) {
        Setting s;
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::max(1, std::atoi(argv[i] + 7));
        } else if (std::strncmp(argv[i], "--max-mib=", 10) == 0) {
            max_mib = size_t(std::max(0, std::atoi(argv[i] + 10)));
        } else if (std::strncmp(argv[i], "--input=", 8) == 0 && argv[i][8] != '\0') {
            input = argv[i] + 8;
        } else if (parse_setting(argv[i], s)) {
            if (zup::PpmEncoder::order_code(s.order) < 0 || s.mib < 1 || s.mib > 256)
                zup::bench::corpus_fail(std::string("bad setting ") + argv[i] +
                                        ": order 2-16, 19, 22 .. 64, memory 1-256 MiB");
            settings.push_back(s);
        } else if (corpus_argument == nullptr && argv[i][0] != '-') {
            corpus_argument = argv[i];
        } else {
            zup::bench::corpus_fail(std::string("unknown argument ") + argv[i] +
                                    "\nUsage: bench_ppm [--runs=N] [--max-mib=N] [--input=FILE] [CORPUS] "
                                    "[order:mib ...]");
        }
    }
    if (settings.empty()) {
        for (int order : {2, 4, 6, 8, 10, 12, 16})
            for (int mib : {8, 16, 32, 64, 128}) settings.push_back({order, mib});
        settings.push_back({22, 128});
    }
    const fs::path input_path = input != nullptr ? fs::absolute(input) : fs::path();
    const std::string corpus =
        input != nullptr ? input_path.parent_path().string() : zup::bench::corpus_dir(corpus_argument);
    const std::string name = input != nullptr ? input_path.filename().string() : "text.txt";
    const std::vector<uint8_t> text =
        zup::bench::read_corpus_file(corpus, name, max_mib != 0 ? max_mib << 20 : SIZE_MAX);
    const double mib = double(text.size()) / (1 << 20);
    const bool peer = std::system("command -v 7zz >/dev/null 2>&1") == 0;

    const fs::path dir = fs::temp_directory_path() / ("bench_ppm_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string plain = (dir / "text.txt").string();
    const std::string peer_archive = (dir / "text.7z").string();
    std::ofstream(plain, std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));

    std::printf("Pure PPM decoding of %s/%s: %zu bytes (%.2f MiB)\n", corpus.c_str(), name.c_str(), text.size(),
                mib);
    std::printf("zup: packed by the packer's PPM encoder with no match codes, decoded in this process by\n"
                "the stubs' decoder. 7zz: 7zz a -t7z -m0=PPMd:o=ORDER:mem=MIBm, timed as 7zz t (whole process).\n"
                "MiB of text per CPU second (user+sys), best of %d runs. The runs come in pairs, one of each decoder\n"
                "back to back (which goes first alternates); best = zup's best speed / 7zz's, paired = the median\n"
                "over the pairs of zup's speed / 7zz's in the same pair (the ratio compared below).\n\n",
                runs);
    std::printf("%5s %7s | %10s %10s | %9s %9s | %6s | %6s\n", "order", "memory", "zup size", "7zz size",
                "zup MiB/s", "7zz MiB/s", "best", "paired");
    bool failed = false;
    for (Setting& s : settings) {
        zup::PpmEncoder encoder;
        zup::PpmMatchOptions options;
        options.order = s.order;
        options.memory_mib = s.mib;
        options.min_match = 0;
        std::vector<uint8_t> packed;
        const bool packed_ok =
            zup::ppm_encode_file_matched(encoder, nullptr, text.data(), text.size(), options, false, packed);
        if (packed_ok) {
            s.zup_size = packed.size();
            unpack_seconds(packed, text, true, &s.same);
        }
        std::string test_command;
        if (peer) {
            fs::remove(peer_archive);
            const std::string method = "-m0=PPMd:o=" + std::to_string(s.order) + ":mem=" + std::to_string(s.mib) + "m";
            if (std::system(("7zz a -t7z -bd -bso0 -bsp0 " + method + " " + quote(peer_archive) + " " +
                             quote(plain) + " >/dev/null")
                                .c_str()) == 0) {
                s.peer_size = size_t(fs::file_size(peer_archive));
                test_command = "7zz t -bd -bso0 -bsp0 " + quote(peer_archive) + " >/dev/null";
            }
        }
        // The two decoders run in pairs, back to back, so that a change of the machine's speed
        // hits both alike; which one goes first alternates.
        double zup_best = -1, peer_best = -1;
        std::vector<double> pair_ratios;
        for (int run = 0; run < runs; ++run) {
            double zup_t = -1, peer_t = -1;
            const auto zup_run = [&] {
                if (packed_ok && s.same) zup_t = unpack_seconds(packed, text, false, nullptr);
            };
            const auto peer_run = [&] {
                if (test_command.empty()) return;
                peer_t = time_command(test_command);
                if (peer_t < 0) test_command.clear();
            };
            if (run % 2 == 0) {
                zup_run();
                peer_run();
            } else {
                peer_run();
                zup_run();
            }
            if (zup_t > 0 && (zup_best < 0 || zup_t < zup_best)) zup_best = zup_t;
            if (peer_t > 0 && (peer_best < 0 || peer_t < peer_best)) peer_best = peer_t;
            if (zup_t > 0 && peer_t > 0) pair_ratios.push_back(peer_t / zup_t);
        }
        if (test_command.empty()) peer_best = -1;  // 7zz failed at some run
        s.zup_speed = zup_best > 0 ? mib / zup_best : 0;
        s.peer_speed = peer_best > 0 ? mib / peer_best : 0;
        if (s.peer_speed > 0 && !pair_ratios.empty()) {
            std::sort(pair_ratios.begin(), pair_ratios.end());
            const size_t n = pair_ratios.size();
            s.paired = n % 2 ? pair_ratios[n / 2] : (pair_ratios[n / 2 - 1] + pair_ratios[n / 2]) / 2;
        }
        char memory[16], zup_speed[16], peer_size[16], peer_speed[16], ratio[16], paired[16];
        std::snprintf(memory, sizeof memory, "%d MiB", s.mib);
        std::snprintf(zup_speed, sizeof zup_speed, "%.2f", s.zup_speed);
        std::snprintf(peer_size, sizeof peer_size, "%zu", s.peer_size);
        std::snprintf(peer_speed, sizeof peer_speed, "%.2f", s.peer_speed);
        std::snprintf(ratio, sizeof ratio, "%.2fx", s.peer_speed > 0 ? s.zup_speed / s.peer_speed : 0);
        std::snprintf(paired, sizeof paired, "%.2fx", s.paired);
        const bool peer_ok = s.peer_speed > 0;
        // A median of pairs implies that both decoders ran.
        std::printf("%5d %7s | %10zu %10s | %9s %9s | %6s | %6s%s\n", s.order, memory, s.zup_size,
                    peer_ok ? peer_size : "n/a", zup_speed, peer_ok ? peer_speed : "n/a",
                    s.paired > 0 ? ratio : "n/a", s.paired > 0 ? paired : "n/a",
                    s.zup_speed > 0 && s.same ? "" : "  ZUP DECODING FAILED");
        failed = failed || s.zup_speed <= 0 || !s.same || (peer && !peer_ok);
    }

    // The ratios again as a grid, order by memory: the figure the PPM target is checked on.
    std::vector<int> orders, memories;
    for (const Setting& s : settings) {
        if (std::find(orders.begin(), orders.end(), s.order) == orders.end()) orders.push_back(s.order);
        if (std::find(memories.begin(), memories.end(), s.mib) == memories.end()) memories.push_back(s.mib);
    }
    std::sort(orders.begin(), orders.end());
    std::sort(memories.begin(), memories.end());
    std::printf("\nzup speed / 7zz speed, the median of the pairs (order by memory; 1.00x or more: at least as "
                "fast)\n%7s",
                "order");
    for (int m : memories) std::printf(" %7d M", m);
    std::printf("\n");
    const Setting* slowest = nullptr;
    int slower = 0, slower_best = 0, compared = 0;
    for (int o : orders) {
        std::printf("%7d", o);
        for (int m : memories) {
            const auto it = std::find_if(settings.begin(), settings.end(),
                                         [&](const Setting& s) { return s.order == o && s.mib == m; });
            if (it == settings.end() || it->paired <= 0) {
                std::printf(" %9s", "-");
                continue;
            }
            std::printf(" %8.2fx", it->paired);
            ++compared;
            if (it->paired < 1) ++slower;
            if (it->zup_speed / it->peer_speed < 1) ++slower_best;
            if (slowest == nullptr || it->paired < slowest->paired) slowest = &*it;
        }
        std::printf("\n");
    }
    if (slowest != nullptr)
        std::printf("slowest against 7zz: %.2fx at order %d / %d MiB; slower than 7zz at %d of %d settings "
                    "(by the best runs: at %d)\n",
                    slowest->paired, slowest->order, slowest->mib, slower, compared, slower_best);
    if (!peer) std::printf("7zz not found (Debian package 7zip: bash scripts/install-deps.sh)\n");

    std::error_code ec;
    fs::remove_all(dir, ec);
    return failed ? 1 : 0;
}
