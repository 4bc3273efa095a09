// zup-pack: makes an archive, a multi-volume set or a self-extractor from files and folders.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/packer.h"
#include "pack/stub_texts.h"
#include "support/errors.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "Usage: zup-pack [options] OUTPUT INPUT...\n"
    "Packs files and folders (recursively; names are stored relative to each input) into OUTPUT.\n"
    "\n"
    "  -m0 .. -m5        compression: 0 stored, 1 fastest, 3 default, 5 best\n"
    "  --ppm             PPM for every file (good for text)\n"
    "  --ppm=auto        PPM for the files that look like text, LZ for the rest\n"
    "  --ppm-order=N     PPM model order (2-16, 19, 22 .. 64); --ppm-memory=MIB (1-256)\n"
    "  --solid           one compressed stream for all files\n"
    "  --no-filters      no x86 / delta filters\n"
    "  -p PASSWORD       encipher file data (AES-128)\n"
    "  -hp PASSWORD      encipher file data and headers (names are hidden too)\n"
    "  --comment FILE    archive comment (UTF-8 text; the setup script of a self-extractor)\n"
    "  -v SIZE           split into volumes of SIZE bytes (suffix k, m or g: 1024 multiples);\n"
    "                    volumes are named OUTPUT.part1.zup, .part2.zup ...\n"
    "  --old-names       volume names OUTPUT, .z00, .z01 ... instead\n"
    "  --sfx STUB        write a self-extractor: STUB (zupsfx or zupsfx64.exe) with the archive\n"
    "  --lang TABLE      put a translation table (made from zup keys STUB) between the stub\n"
    "                    and the archive: a translated self-extractor\n"
    "  -q                no progress bar and no summary\n"
    "  --help            this text\n"
    "\n"
    "Options may also be written joined: -pSECRET, -v10m.\n";

struct Args {
    zup::PackOptions options;
    std::string output;
    std::vector<std::string> inputs;
    std::string comment_file;
    std::string stub_file;
    std::string lang_file;
    bool quiet = false;
};

[[noreturn]] void fail(const std::string& text, int code = zup::kExitFatal) {
    std::fprintf(stderr, "zup-pack: %s\n", text.c_str());
    std::exit(code);
}

bool parse_size(const std::string& text, uint64_t& size) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str()) return false;
    uint64_t unit = 1;
    const std::string suffix(end);
    if (suffix == "k" || suffix == "K") unit = 1024;
    else if (suffix == "m" || suffix == "M") unit = 1024 * 1024;
    else if (suffix == "g" || suffix == "G") unit = 1024ull * 1024 * 1024;
    else if (!suffix.empty()) return false;
    size = value * unit;
    return true;
}

bool parse_int(const std::string& text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < 0 || v > 100000) return false;
    value = static_cast<int>(v);
    return true;
}

Args parse_args(int argc, char** argv) {
    Args args;
    std::vector<std::string> positional;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const std::string& name, size_t joined_at) -> std::string {
            if (a.size() > joined_at) return a.substr(joined_at);
            if (i + 1 >= argc) fail("option " + name + " needs a value");
            return argv[++i];
        };
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "-h" || a == "-?") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a.size() == 3 && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
            args.options.level = a[2] - '0';
        } else if (a == "--ppm" || a == "--ppm=on") {
            args.options.ppm = zup::PpmMode::kOn;
        } else if (a == "--ppm=auto") {
            args.options.ppm = zup::PpmMode::kAuto;
        } else if (a == "--ppm=off") {
            args.options.ppm = zup::PpmMode::kOff;
        } else if (a.rfind("--ppm-order=", 0) == 0) {
            if (!parse_int(a.substr(12), args.options.ppm_order)) fail("bad PPM order: " + a);
        } else if (a.rfind("--ppm-memory=", 0) == 0) {
            if (!parse_int(a.substr(13), args.options.ppm_memory_mib)) fail("bad PPM memory: " + a);
        } else if (a == "--solid" || a == "-s") {
            args.options.solid = true;
        } else if (a == "--no-filters") {
            args.options.filters = false;
        } else if (a.rfind("-hp", 0) == 0) {
            args.options.password = value("-hp", 3);
            args.options.encrypt_headers = true;
        } else if (a.rfind("-p", 0) == 0) {
            args.options.password = value("-p", 2);
            args.options.encrypt_headers = false;
        } else if (a == "--comment" || a.rfind("--comment=", 0) == 0) {
            args.comment_file = a.size() > 10 ? a.substr(10) : value("--comment", a.size());
        } else if (a.rfind("-v", 0) == 0) {
            const std::string size = value("-v", 2);
            if (!parse_size(size, args.options.volume_size) || args.options.volume_size == 0)
                fail("bad volume size: " + size);
        } else if (a == "--old-names") {
            args.options.old_names = true;
        } else if (a == "--sfx" || a.rfind("--sfx=", 0) == 0) {
            args.stub_file = a.size() > 6 ? a.substr(6) : value("--sfx", a.size());
        } else if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
            args.lang_file = a.size() > 7 ? a.substr(7) : value("--lang", a.size());
        } else if (a == "-q") {
            args.quiet = true;
        } else {
            fail("unknown option " + a + " (see --help)");
        }
    }
    if (positional.size() < 2) {
        std::fputs(kUsage, stderr);
        std::exit(zup::kExitFatal);
    }
    if (args.options.password.empty() && args.options.encrypt_headers) fail("-hp needs a password");
    args.output = positional[0];
    args.inputs.assign(positional.begin() + 1, positional.end());
    return args;
}

bool read_whole(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// UTC ticks since 1601 and the read-only bit, as the archive keeps them.
void describe(const struct stat& st, zup::PackItem& item) {
    constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
    const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDifference;
    item.modification = seconds > 0 ? static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec / 100) : 0;
    item.attributes = (st.st_mode & S_IWUSR) == 0 ? 0x01 : 0;
    if (S_ISDIR(st.st_mode)) item.attributes |= 0x10;
}

void add_tree(const fs::path& folder, const std::string& prefix, std::vector<zup::PackItem>& items) {
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) fail("cannot read the folder " + folder.string() + ": " + ec.message(), zup::kExitOpen);
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) fail("cannot read " + child.string(), zup::kExitOpen);
        if (S_ISLNK(st.st_mode)) {
            // Links to files are packed as the files; links to folders are left out (no loops).
            if (stat(child.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
                std::fprintf(stderr, "zup-pack: skipping the link %s\n", child.c_str());
                continue;
            }
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "zup-pack: skipping %s (not a file)\n", child.c_str());
            continue;
        }
        zup::PackItem item;
        item.name = prefix + child.filename().string();
        item.source = child.string();
        item.directory = S_ISDIR(st.st_mode);
        describe(st, item);
        items.push_back(item);
        if (item.directory) add_tree(child, item.name + "\\", items);
    }
}

std::vector<zup::PackItem> collect(const std::vector<std::string>& inputs) {
    std::vector<zup::PackItem> items;
    for (const std::string& input : inputs) {
        struct stat st;
        if (stat(input.c_str(), &st) != 0) fail("cannot find " + input, zup::kExitOpen);
        if (S_ISDIR(st.st_mode)) {
            add_tree(fs::path(input), std::string(), items);
        } else {
            zup::PackItem item;
            item.name = fs::path(input).filename().string();
            item.source = input;
            describe(st, item);
            items.push_back(item);
        }
    }
    return items;
}

void random_bytes(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // No getrandom: the kernel's pool through its device.
        std::ifstream urandom("/dev/urandom", std::ios::binary);
        if (!urandom.read(reinterpret_cast<char*>(bytes + done), static_cast<std::streamsize>(count - done)))
            fail("no random source for the salts");
        return;
    }
}

class ProgressBar {
public:
    explicit ProgressBar(bool on) : on_(on && isatty(2)) {}
    void show(uint64_t done, uint64_t total) {
        if (!on_ || total == 0) return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == last_) return;
        last_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 48, "");
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    int last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    Args args = parse_args(argc, argv);
    if (!args.comment_file.empty()) {
        std::vector<uint8_t> text;
        if (!read_whole(args.comment_file, text)) fail("cannot read the comment file " + args.comment_file, zup::kExitOpen);
        if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) text.erase(text.begin(), text.begin() + 3);
        args.options.comment.assign(text.begin(), text.end());
        args.options.has_comment = true;
    }
    if (!args.stub_file.empty() && !read_whole(args.stub_file, args.options.stub))
        fail("cannot read the stub " + args.stub_file, zup::kExitOpen);
    if (!args.lang_file.empty()) {
        // The table goes between the stub and the archive.
        std::vector<uint8_t> table;
        std::string error;
        if (args.stub_file.empty()) fail("--lang needs --sfx");
        if (!read_whole(args.lang_file, table)) fail("cannot read the translation table " + args.lang_file, zup::kExitOpen);
        if (!zup::prepare_translation_table(table, error)) fail(args.lang_file + ": " + error);
        args.options.stub.insert(args.options.stub.end(), table.begin(), table.end());
        // The stub finds the archive's marker only within its first 524,272 bytes.
        if (args.options.stub.size() > 524272) fail("the stub and the translation table exceed 524,272 bytes");
    }

    const std::vector<zup::PackItem> items = collect(args.inputs);
    if (items.empty()) fail("nothing to pack", zup::kExitWarning);

    ProgressBar bar(!args.quiet);
    const auto started = std::chrono::steady_clock::now();
    zup::PackResult result;
    const bool ok = zup::pack_archive(
        items, args.options, [](const zup::PackItem& item, std::vector<uint8_t>& data) { return read_whole(item.source, data); },
        random_bytes, [&](uint64_t done, uint64_t total) { bar.show(done, total); }, result);
    bar.clear();
    if (!ok) fail(result.error);

    const std::vector<std::string> names =
        zup::volume_file_names(args.output, result.volumes.size(), args.options.old_names);
    uint64_t written = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::ofstream out(names[i], std::ios::binary | std::ios::trunc);
        const std::vector<uint8_t>& bytes = result.volumes[i];
        if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
            !out.flush())
            fail("cannot write " + names[i], zup::kExitCreate);
        written += bytes.size();
    }
    if (!args.options.stub.empty()) {
        std::error_code ec;
        fs::permissions(names[0], fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
    if (!args.quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const zup::PackStats& s = result.stats;
        std::printf("%s: %llu files, %llu folders, %llu -> %llu bytes", names[0].c_str(),
                    static_cast<unsigned long long>(s.files), static_cast<unsigned long long>(s.folders),
                    static_cast<unsigned long long>(s.unpacked), static_cast<unsigned long long>(written));
        if (s.unpacked != 0) std::printf(" (%.1f%%)", 100.0 * static_cast<double>(written) / static_cast<double>(s.unpacked));
        if (names.size() > 1) std::printf(", %zu volumes", names.size());
        std::printf(", %.2f s\n", seconds);
    }
    return 0;
}
