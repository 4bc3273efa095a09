// Sizes and speeds of zup-pack's packer next to gzip -9, xz -9, zstd -19 and bzip2 -9 on each
// file of the benchmark corpus (text, source, executables, image, audio, random), in one run.
// Prints only.
//
//   bench_pack [--max-mib=N] [CORPUS] [files]   (CORPUS defaults to ZUP_BENCH_CORPUS; files e.g.
//                                                 text.txt,source.py; N MiB of each at most)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "pack/packer.h"

namespace fs = std::filesystem;

namespace {

// One class of input, measured and printed as a group of rows. bytes is the input size that ratios
// and speeds are computed from, so it must equal the total of files.
struct Corpus {
    std::string name;
    std::vector<std::vector<uint8_t>> files;
    size_t bytes = 0;
};

// Seconds on a monotonic clock with an arbitrary start; only differences between two calls mean
// anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The result of one packer on one class. A size of 0 marks a failed run.
struct Figure {
    size_t size = 0;
    double seconds = 0;
};

// Packs the class in memory. Each item's source holds its index as text, which the read callback
// turns back into an entry of c.files, so no input comes from disk during timing. The other
// callback fills its buffer with a constant, which keeps varying bytes out of the result.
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
    // The packed size is the sum over all volumes; after a failure it stays 0.
    if (ok)
        for (const auto& v : result.volumes) f.size += v.size();
    return f;
}

// Runs command through the shell with input as its standard input. The time covers process start
// and file reading and writing, which run_zup does not have.
Figure run_tool(const std::string& command, const std::string& input) {
    const std::string out = input + ".out";
    const double start = now();
    const int rc = std::system((command + " < '" + input + "' > '" + out + "' 2>/dev/null").c_str());
    Figure f;
    f.seconds = now() - start;
    std::error_code ec;
    f.size = rc == 0 ? size_t(fs::file_size(out, ec)) : 0;
    // The shell creates the output file before the command starts, so it is removed after a
    // failure too. The error code keeps a missing file from throwing.
    fs::remove(out, ec);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as they are measured
    // 0 means no limit; a negative or non-numeric option value ends up as 0 too.
    size_t max_mib = 0;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max-mib=", 10) == 0)
            max_mib = size_t(std::max(0, std::atoi(argv[i] + 10)));
        else
            positional.push_back(argv[i]);
    }
    const std::string dir = zup::bench::corpus_dir(positional.empty() ? nullptr : positional[0]);
    // Commas around both the list and the name make only whole names match: ",text.txt,source.py,"
    // contains ",text.txt," but not ",xt.txt,". The list is the second positional argument, so it
    // can be given only after CORPUS.
    const std::string only = positional.size() > 1 ? "," + std::string(positional[1]) + "," : "";
    const auto wanted = [&](const char* name) { return only.empty() || only.find("," + std::string(name) + ",") != std::string::npos; };
    std::vector<Corpus> corpora;
    for (const char* name : zup::bench::kCorpusFiles) {
        if (!wanted(name)) continue;
        Corpus c;
        c.name = name;
        c.files.push_back(zup::bench::read_corpus_file(dir, name, max_mib != 0 ? max_mib << 20 : SIZE_MAX));
        c.bytes = c.files.back().size();
        corpora.push_back(std::move(c));
    }
    // Without a list each name is wanted, so nothing selected means that a list was given and
    // positional[1] exists.
    if (corpora.empty()) zup::bench::corpus_fail("no corpus file is named " + std::string(positional[1]));

    size_t total = 0;
    for (const Corpus& c : corpora) total += c.bytes;
    std::printf("Corpus %s: %.1f MiB in all (sizes in bytes, speeds in MiB/s of wall time)\n\n", dir.c_str(),
                double(total) / (1 << 20));

    // The process id keeps simultaneous runs from sharing a file; run_tool adds ".out" to this
    // name for its output.
    const std::string temp = (fs::temp_directory_path() / ("bench_pack_" + std::to_string(getpid()))).string();
    struct Tool {
        const char* name;
        const char* command;
    };
    // The order matters: the rows follow it, and the comparison columns take gzip from row 0 and
    // xz from row 2.
    const Tool tools[] = {{"gzip -9", "gzip -9 -c"}, {"bzip2 -9", "bzip2 -9 -c"}, {"xz -9", "xz -9 -c -T1"},
                          {"zstd -19", "zstd -19 -c -q"}};
    std::printf("%-12s %11s | %-18s %11s %7s %7s | %-10s %11s %7s %7s\n", "class", "input", "packer", "size",
                "ratio", "MiB/s", "vs gzip-9", "", "", "");
    for (const Corpus& c : corpora) {
        {
            // Each class overwrites the same temporary file. The scope closes it before the first
            // tool reads it.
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
        const bool texty = c.name == "text.txt" || c.name == "source.py";
        // PPM on every class too: what --ppm=auto's choice by content gives up or gains.
        rows.push_back({"zup -m5 --ppm", run_zup(c, 5, zup::PpmMode::kOn)});
        if (texty) rows.push_back({"zup -m5 --ppm=auto", run_zup(c, 5, zup::PpmMode::kAuto)});
        // Sizes that the last two columns divide by. Below 1 means smaller: 300 bytes against
        // gzip's 400 prints 0.750.
        const double gzip = double(rows[0].f.size), xz = double(rows[2].f.size);
        for (const Row& r : rows) {
            // Speed counts input bytes, not packed ones, so rows of one class compare directly by
            // time.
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
