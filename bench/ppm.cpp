// PPM throughput and size on English text, next to bzip2 and xz run on the same text.
// Each setting is packed as the packer's PPM mode packs text (long repeats sent as matches, as
// zup-pack does; min 0 sends every byte through the model) and unpacked by the self-extractor's
// own path (the LZ decoder driving the PPM model). Prints figures only.
// Usage: bench_ppm [max_mib [order:mib[:min_match] ...]]  (text gathered from /usr/share; the
// default settings are the packer's levels 1, 3, 4 and 5, and plain PPM at orders 4 and 8)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "pack/ppm_encoder.h"
#include "pack/ppm_match.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_io.h"
#include "unpack/memory_io.h"

namespace {

namespace fs = std::filesystem;

void append_file(const fs::path& path, std::vector<uint8_t>& text, std::set<size_t>& seen,
                 size_t limit) {
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), {});
    if (s.empty() || !seen.insert(std::hash<std::string>{}(s)).second) return;
    const size_t room = limit - text.size();
    text.insert(text.end(), s.begin(), s.begin() + long(std::min(room, s.size())));
}

std::vector<uint8_t> gather_text(size_t limit) {
    std::vector<uint8_t> text;
    std::set<size_t> seen;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const char* dir : {"/usr/share/common-licenses", "/usr/share/doc"}) {
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string name = it->path().filename().string();
            if (std::string(dir).find("licenses") != std::string::npos || name == "copyright" ||
                name.rfind("README", 0) == 0)
                files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        if (text.size() >= limit) break;
        append_file(p, text, seen, limit);
    }
    return text;
}

// CPU seconds (user + system) of this process or of its finished children: the machine is
// shared, so CPU time compares engines more fairly than wall time.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Unpacks one file's stream as the self-extractor does; returns the best CPU time of three and
// whether the output matched.
double unpack_seconds(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& text,
                      bool& same) {
    auto decoder = std::make_unique<zup::LzDecoder>(nullptr);
    decoder->setup_window();
    double best = -1;
    same = true;
    for (int i = 0; i < 3; ++i) {
        zup::MemoryIo io(packed);
        io.keep_output = i == 0;
        if (io.keep_output) io.output.reserve(text.size());
        decoder->set_io(&io);
        decoder->set_dest_size(text.size());
        const double start = cpu_seconds(RUSAGE_SELF);
        decoder->run(29, false);
        const double t = cpu_seconds(RUSAGE_SELF) - start;
        if (best < 0 || t < best) best = t;
        if (i == 0) same = io.output == text;
    }
    return best;
}

// Runs command three times and returns the best CPU time, or -1 when it fails.
double time_command(const std::string& command) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const double start = cpu_seconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0) return -1;
        const double t = cpu_seconds(RUSAGE_CHILDREN) - start;
        if (best < 0 || t < best) best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t limit = size_t(argc > 1 ? std::atoi(argv[1]) : 8) << 20;
    const std::vector<uint8_t> text = gather_text(limit);
    const double mib = double(text.size()) / (1 << 20);
    std::printf("English text: %zu bytes (%.2f MiB)\n\n", text.size(), mib);
    if (text.empty()) return 0;

    const fs::path dir = fs::temp_directory_path() / ("bench_ppm_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string plain = (dir / "text").string();
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(text.data()),
                                                 std::streamsize(text.size()));

    std::printf("Speeds are MiB of text per CPU second (best of 3 for unpacking).\n");
    std::printf("%-22s %12s %8s %12s %12s\n", "engine", "packed", "ratio", "pack MiB/s",
                "unpack MiB/s");
    struct Setting {
        int order, mib, min_match;
        double unpack_speed;
    };
    std::vector<Setting> settings;
    for (int i = 2; i < argc; ++i) {
        Setting s{0, 0, 0, 0};
        if (std::sscanf(argv[i], "%d:%d:%d", &s.order, &s.mib, &s.min_match) >= 2) settings.push_back(s);
    }
    if (settings.empty())
        settings = {{4, 8, 48, 0}, {8, 32, 96, 0}, {12, 64, 96, 0}, {22, 128, 128, 0},
                    {4, 8, 0, 0},  {8, 32, 0, 0}};
    for (Setting& s : settings) {
        zup::PpmEncoder encoder;
        zup::PpmMatchFinder finder(s.min_match != 0 ? uint32_t(s.min_match) : zup::PpmMatchFinder::kMinLength);
        zup::PpmMatchOptions options;
        options.order = s.order;
        options.memory_mib = s.mib;
        options.min_match = uint32_t(s.min_match);
        std::vector<uint8_t> packed;
        const double start = cpu_seconds(RUSAGE_SELF);
        zup::ppm_encode_file_matched(encoder, &finder, text.data(), text.size(), options, false, packed);
        const double pack_time = cpu_seconds(RUSAGE_SELF) - start;
        bool same = false;
        const double unpack_time = unpack_seconds(packed, text, same);
        s.unpack_speed = mib / unpack_time;
        char name[64];
        std::snprintf(name, sizeof name, "zup ppm o%d %dM m%d%s", s.order, s.mib, s.min_match,
                      same ? "" : " BAD");
        std::printf("%-22s %12zu %7.3f%% %12.2f %12.2f\n", name, packed.size(),
                    100.0 * double(packed.size()) / double(text.size()), mib / pack_time,
                    s.unpack_speed);
    }

    double bzip2_unpack_speed = -1;
    const struct {
        const char* name;
        const char* pack;
        const char* unpack;
        const char* ext;
    } tools[] = {{"bzip2 -9", "bzip2 -9 -c", "bzip2 -dc", ".bz2"},
                 {"xz -9", "xz -9 -c", "xz -dc", ".xz"}};
    for (const auto& t : tools) {
        const std::string packed = plain + t.ext;
        const double pack_time =
            time_command(std::string(t.pack) + " '" + plain + "' > '" + packed + "'");
        if (pack_time < 0) {
            std::printf("%-22s (not available)\n", t.name);
            continue;
        }
        const double unpack_time =
            time_command(std::string(t.unpack) + " '" + packed + "' > /dev/null");
        const auto size = fs::file_size(packed);
        if (std::strcmp(t.unpack, "bzip2 -dc") == 0) bzip2_unpack_speed = mib / unpack_time;
        std::printf("%-22s %12ju %7.3f%% %12.2f %12.2f\n", t.name, uintmax_t(size),
                    100.0 * double(size) / double(text.size()), mib / pack_time,
                    mib / unpack_time);
    }
    if (bzip2_unpack_speed > 0) {
        std::printf("\nPPM unpack speed as a share of bzip2 -dc (%.2f MiB/s):\n",
                    bzip2_unpack_speed);
        for (const Setting& s : settings)
            std::printf("  o%-2d %3dM m%-3d %6.1f%%\n", s.order, s.mib, s.min_match,
                        100.0 * s.unpack_speed / bzip2_unpack_speed);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
