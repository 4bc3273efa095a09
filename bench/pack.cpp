// Sizes and speeds of zup-pack's packer next to gzip -9, xz -9, zstd -19 and bzip2 -9 on a mixed
// corpus gathered from this machine in one run: text (documentation), source (headers),
// executables (/usr/bin), generated images and generated audio, each class around 10 MiB and
// packed as one solid stream. Prints only.
//
//   bench_pack [MiB per class] [classes]   (default 11: 55 MiB in all; classes e.g. text,source)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
    std::string name;
    std::vector<std::vector<uint8_t>> files;
    size_t bytes = 0;
};

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Regular files under the roots that pass keep, in a stable order, until limit bytes.
void gather(Corpus& c, const std::vector<std::string>& roots, size_t limit,
            const std::function<bool(const fs::path&, const std::vector<uint8_t>&)>& keep) {
    std::vector<fs::path> paths;
    for (const std::string& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code e2;
            if (it->is_regular_file(e2) && !it->is_symlink(e2)) paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        if (c.bytes >= limit) break;
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        if (ec || size == 0 || size > 4u << 20) continue;
        std::vector<uint8_t> data = read_file(p);
        if (!keep(p, data)) continue;
        c.bytes += data.size();
        c.files.push_back(std::move(data));
    }
}

bool is_text(const std::vector<uint8_t>& d) { return zup::looks_like_text(d.data(), d.size()); }

// Images: smooth shapes with texture and a little noise, 24-bit RGB rows.
void make_images(Corpus& c, size_t limit) {
    std::mt19937 rng(1);
    while (c.bytes < limit) {
        const int w = 640 + int(rng() % 4) * 64, h = 480;
        std::vector<uint8_t> img;
        img.reserve(size_t(w) * h * 3 + 32);
        const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        img.assign(header.begin(), header.end());
        const double fx = 0.01 + (rng() % 100) * 0.0003, fy = 0.013 + (rng() % 100) * 0.0002;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = std::sin(x * fx) * std::cos(y * fy);
                const int n = int(rng() % 7) - 3;
                const int r = int(128 + 100 * v) + n, g = int(100 + 60 * std::sin((x + y) * 0.005)) + n,
                          b = int(90 + 80 * std::cos(x * 0.004 - y * 0.006)) + n;
                img.push_back(uint8_t(std::clamp(r, 0, 255)));
                img.push_back(uint8_t(std::clamp(g, 0, 255)));
                img.push_back(uint8_t(std::clamp(b, 0, 255)));
            }
        c.bytes += img.size();
        c.files.push_back(std::move(img));
    }
}

// Audio: 16-bit stereo WAV, chords with an envelope and a little noise.
void make_audio(Corpus& c, size_t limit) {
    std::mt19937 rng(2);
    while (c.bytes < limit) {
        const size_t frames = 44100 * 10;
        std::vector<uint8_t> wav(44, 0);
        const char* riff = "RIFF\0\0\0\0WAVEfmt ";
        std::copy(riff, riff + 16, wav.begin());
        const double f1 = 110.0 * (1 + rng() % 8), f2 = f1 * 1.5, f3 = f1 * 1.25;
        for (size_t i = 0; i < frames; ++i) {
            const double t = double(i) / 44100.0, env = 0.6 + 0.4 * std::sin(t * 1.7);
            const double s = env * (std::sin(2 * M_PI * f1 * t) + 0.5 * std::sin(2 * M_PI * f2 * t) +
                                    0.3 * std::sin(2 * M_PI * f3 * t));
            const int noise = int(rng() % 65) - 32;
            const int16_t left = int16_t(s * 9000 + noise), right = int16_t(s * 8000 - noise);
            for (int16_t v : {left, right}) {
                wav.push_back(uint8_t(v));
                wav.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
        c.bytes += wav.size();
        c.files.push_back(std::move(wav));
    }
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figure {
    size_t size = 0;
    double seconds = 0;
};

Figure run_zup(const Corpus& c, int level, zup::PpmMode ppm) {
    std::vector<zup::PackItem> items(c.files.size());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].name = "f" + std::to_string(i);
        items[i].source = std::to_string(i);
    }
    zup::PackOptions o;
    o.level = level;
    o.solid = true;
    o.ppm = ppm;
    zup::PackResult result;
    const double start = now();
    const bool ok = zup::pack_archive(
        items, o,
        [&](const zup::PackItem& item, std::vector<uint8_t>& data) {
            data = c.files[std::stoul(item.source)];
            return true;
        },
        [](uint8_t* bytes, size_t n) { std::fill(bytes, bytes + n, 0x5A); }, nullptr, result);
    Figure f;
    f.seconds = now() - start;
    if (ok)
        for (const auto& v : result.volumes) f.size += v.size();
    return f;
}

Figure run_tool(const std::string& command, const std::string& input) {
    const std::string out = input + ".out";
    const double start = now();
    const int rc = std::system((command + " < '" + input + "' > '" + out + "' 2>/dev/null").c_str());
    Figure f;
    f.seconds = now() - start;
    std::error_code ec;
    f.size = rc == 0 ? size_t(fs::file_size(out, ec)) : 0;
    fs::remove(out, ec);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as they are measured
    const size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 11;
    const size_t limit = mib << 20;
    const std::string only = argc > 2 ? "," + std::string(argv[2]) + "," : "";
    const auto wanted = [&](const char* name) { return only.empty() || only.find("," + std::string(name) + ",") != std::string::npos; };
    std::vector<Corpus> corpora(5);
    corpora[0].name = "text";
    if (wanted("text"))
    gather(corpora[0], {"/usr/share/doc", "/usr/share/vim", "/usr/share/perl", "/usr/share/common-licenses"}, limit,
           [](const fs::path& p, const std::vector<uint8_t>& d) {
               const std::string ext = p.extension().string();
               return ext != ".h" && ext != ".c" && ext != ".vim" && ext != ".pm" && is_text(d);
           });
    corpora[1].name = "source";
    if (wanted("source"))
    gather(corpora[1], {"/usr/include"}, limit, [](const fs::path& p, const std::vector<uint8_t>& d) {
        const std::string ext = p.extension().string();
        return (ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc" || ext.empty()) && is_text(d);
    });
    corpora[2].name = "executables";
    if (wanted("executables"))
    gather(corpora[2], {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, limit,
           [](const fs::path&, const std::vector<uint8_t>& d) {
               return d.size() > 4 && d[0] == 0x7F && d[1] == 'E' && d[2] == 'L' && d[3] == 'F';
           });
    corpora[3].name = "images";
    if (wanted("images")) make_images(corpora[3], limit);
    corpora[4].name = "audio";
    if (wanted("audio")) make_audio(corpora[4], limit);

    size_t total = 0;
    for (const Corpus& c : corpora) total += c.bytes;
    std::printf("Corpus: %.1f MiB in all (solid streams per class; sizes in bytes, speeds in MiB/s)\n\n",
                double(total) / (1 << 20));

    const std::string temp = (fs::temp_directory_path() / ("bench_pack_" + std::to_string(getpid()))).string();
    struct Tool {
        const char* name;
        const char* command;
    };
    const Tool tools[] = {{"gzip -9", "gzip -9 -c"}, {"bzip2 -9", "bzip2 -9 -c"}, {"xz -9", "xz -9 -c -T1"},
                          {"zstd -19", "zstd -19 -c -q"}};
    std::printf("%-12s %11s | %-18s %11s %7s %7s | %-10s %11s %7s %7s\n", "class", "input", "packer", "size",
                "ratio", "MiB/s", "vs gzip-9", "", "", "");
    for (const Corpus& c : corpora) {
        if (!wanted(c.name.c_str())) continue;
        {
            std::ofstream out(temp, std::ios::binary);
            for (const auto& f : c.files) out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        }
        struct Row {
            std::string name;
            Figure f;
        };
        std::vector<Row> rows;
        for (const Tool& t : tools) rows.push_back({t.name, run_tool(t.command, temp)});
        rows.push_back({"zup -m1", run_zup(c, 1, zup::PpmMode::kOff)});
        rows.push_back({"zup -m3", run_zup(c, 3, zup::PpmMode::kOff)});
        rows.push_back({"zup -m5", run_zup(c, 5, zup::PpmMode::kOff)});
        const bool texty = c.name == "text" || c.name == "source";
        // PPM on every class too: what --ppm=auto's choice by content gives up or gains.
        rows.push_back({"zup -m5 --ppm", run_zup(c, 5, zup::PpmMode::kOn)});
        if (texty) rows.push_back({"zup -m5 --ppm=auto", run_zup(c, 5, zup::PpmMode::kAuto)});
        const double gzip = double(rows[0].f.size), xz = double(rows[2].f.size);
        for (const Row& r : rows) {
            const double mibs = r.f.seconds > 0 ? double(c.bytes) / (1 << 20) / r.f.seconds : 0;
            std::printf("%-12s %11zu | %-18s %11zu %6.2f%% %7.2f | %6.3f x gzip, %6.3f x xz\n", c.name.c_str(),
                        c.bytes, r.name.c_str(), r.f.size, 100.0 * double(r.f.size) / double(c.bytes), mibs,
                        double(r.f.size) / gzip, double(r.f.size) / xz);
        }
        std::printf("\n");
    }
    std::error_code ec;
    fs::remove(temp, ec);
    return 0;
}
