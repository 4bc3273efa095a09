// PPM throughput and size on English text, next to bzip2 and xz run on the same text, and the
// PPM unpack speed as a share of bzip2 -dc's (the target is at least 100% at order 4).
// Prints figures only. Usage: bench_ppm [max_mib [order:mib ...]]  (text gathered from
// /usr/share; the default settings are 4:16 6:64 8:64 16:128)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "pack/ppm_encoder.h"
#include "unpack/bit_reader.h"
#include "unpack/packed_io.h"
#include "unpack/ppm_decoder.h"

namespace {

namespace fs = std::filesystem;

class MemoryIo : public zup::PackedIo {
public:
    explicit MemoryIo(const std::vector<uint8_t>& data) : data_(data) {}
    int read(uint8_t* buffer, int size) override {
        const size_t n = std::min<size_t>(size_t(size), data_.size() - pos_);
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return int(n);
    }
    void write(const uint8_t*, size_t) override {}

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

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

// Decodes one PPM-only file; returns the number of bytes produced.
size_t ppm_decode(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    zup::PpmDecoder decoder;
    MemoryIo io(packed);
    zup::LzInput input(&io);
    input.reset();
    input.refill_input();
    int32_t escape = 2;
    out.clear();
    if (!decoder.init_model(input, escape)) return 0;
    for (;;) {
        if (input.pos() > input.read_border() && !input.refill_input()) break;
        const int c = decoder.decode_char();
        if (c < 0) break;
        if (c != escape) {
            out.push_back(uint8_t(c));
            continue;
        }
        const int n = decoder.decode_char();
        if (n == 2 || n < 0) break;
        out.push_back(uint8_t(escape));
    }
    return out.size();
}

// CPU seconds (user + system) of this process or of its finished children: the machine is
// shared, so CPU time compares engines more fairly than wall time.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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
        int order, mib;
        double unpack_speed;
    };
    std::vector<Setting> settings;
    for (int i = 2; i < argc; ++i) {
        int order = 0, mib = 0;
        if (std::sscanf(argv[i], "%d:%d", &order, &mib) == 2) settings.push_back({order, mib, 0});
    }
    if (settings.empty()) settings = {{4, 16, 0}, {6, 64, 0}, {8, 64, 0}, {16, 128, 0}};
    for (Setting& s : settings) {
        zup::PpmEncoder encoder;
        std::vector<uint8_t> packed;
        double start = cpu_seconds(RUSAGE_SELF);
        zup::ppm_encode_file(encoder, text.data(), text.size(), {s.order, s.mib}, false, packed);
        const double pack_time = cpu_seconds(RUSAGE_SELF) - start;
        std::vector<uint8_t> out;
        out.reserve(text.size());
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            start = cpu_seconds(RUSAGE_SELF);
            ppm_decode(packed, out);
            const double t = cpu_seconds(RUSAGE_SELF) - start;
            if (best < 0 || t < best) best = t;
        }
        const bool same = out == text;
        s.unpack_speed = mib / best;
        char name[64];
        std::snprintf(name, sizeof name, "zup ppm o%d %dM%s", s.order, s.mib, same ? "" : " BAD");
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
            std::printf("  o%-2d %3dM  %6.1f%%\n", s.order, s.mib,
                        100.0 * s.unpack_speed / bzip2_unpack_speed);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
