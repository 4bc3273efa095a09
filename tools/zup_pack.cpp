// zup-pack: makes an archive, a multi-volume set or a self-extractor from files and folders.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "pack/input_select.h"
#include "pack/input_tree.h"
#include "pack/packer.h"
#include "pack/pe_version.h"
#include "pack/script_lint.h"
#include "pack/stub_patch.h"
#include "platform/host.h"
#include "platform/process.h"
#include "pack/stub_texts.h"
#include "pack/volume_files.h"
#include "support/errors.h"
#include "support/stub_flags.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "Usage: zup-pack [options] OUTPUT INPUT...\n"
    "Packs files and folders (recursively) into OUTPUT. A folder is stored under its own name\n"
    "(docs gives docs\\a.txt); a folder written with a trailing slash, or . or .., stores what it\n"
    "holds (docs/ gives a.txt). Symbolic links are followed: what they point to is stored.\n"
    "\n"
    "  -m0 .. -m5        compression: 0 stored, 1 fastest, 3 default, 5 best\n"
    "  --ppm             PPM for every file (good for text)\n"
    "  --ppm=auto        PPM for the files that look like text, LZ for the rest\n"
    "  --ppm-order=N     PPM model order (2-16, 19, 22 .. 64); --ppm-memory=MIB (1-256)\n"
    "  --solid           one compressed stream for all files\n"
    "  --no-filters      no x86 / delta filters\n"
    "  --no-verify       skip the check that decodes every packed file again with the\n"
    "                    self-extractor's decoder and compares its CRC before the archive\n"
    "                    is finished (it costs a few per cent of the packing time)\n"
    "  -mt N             pack with N threads (default: one per processor); files, or the\n"
    "                    streams of a solid archive, are packed side by side. The archive is\n"
    "                    the same for every N; memory grows with N\n"
    "  -p PASSWORD       encipher file data (AES-128)\n"
    "  -hp PASSWORD      encipher file data and headers (names are hidden too)\n"
    "  --comment FILE    archive comment (UTF-8 text; the setup script of a self-extractor)\n"
    "  -v SIZE           split into volumes of SIZE bytes (suffix k, m or g: 1024 multiples);\n"
    "                    volumes are named OUTPUT.part1.zup, .part2.zup ...\n"
    "  --old-names       volume names OUTPUT, .z00, .z01 ... instead\n"
    "  --sfx [STUB]      write a self-extractor: the stub, then the archive. STUB is linux, win32\n"
    "                    or win64 for a stub that comes with the tools (installed in\n"
    "                    PREFIX/share/zupsfx beside PREFIX/bin; run from a build folder, the\n"
    "                    sibling builds linux/, win32/, win64/), or the path of a stub file.\n"
    "                    Without STUB: win64 when OUTPUT ends in .exe, else this system's own\n"
    "                    (linux here, win64 on Windows). The word after --sfx is its STUB when\n"
    "                    it is linux, win32, win64 or a program file without an archive;\n"
    "                    --sfx=STUB always takes it\n"
    "  --sign PFX        sign the Windows self-extractor with Authenticode (osslsigncode) with the\n"
    "                    certificate and key in the PKCS#12 file PFX; its password comes from\n"
    "                    --sign-password-file FILE (the first line) or the environment variable\n"
    "                    ZUP_SIGN_PASSWORD, never from the command line\n"
    "  --version-info TEXT  what a Windows installer's properties show, as Key=value pairs:\n"
    "                    \"Product=My App,Version=1.2.0,Company=Me Ltd\" (also Description,\n"
    "                    Copyright, Trademarks, Comments, FileVersion, OriginalFilename ...);\n"
    "                    written into the copy of the stub, never into the stub file\n"
    "  --skip-bad-names  leave out, with a warning, files whose names cannot be stored (a\n"
    "                    backslash or control character, not UTF-8, too long) instead of failing\n"
    "  --skip-links      store nothing for symbolic links instead of what they point to\n"
    "  --lang TABLE      put a translation table (made from zup keys STUB) between the stub\n"
    "                    and the archive: a translated self-extractor\n"
    "  --exclude PATTERN leave out the entries whose stored names match PATTERN (repeatable):\n"
    "                    * and ? within a name, [a-z] sets, ** across folders; a pattern\n"
    "                    without / matches the last name at any depth (*.o), one with / the\n"
    "                    whole stored name (build/**/*.tmp); a trailing / matches folders only\n"
    "  --exclude-from FILE  patterns from FILE, one a line (# starts a comment line)\n"
    "  @LISTFILE         an input per line of LISTFILE (as INPUT, relative to the current folder)\n"
    "  --files-from FILE inputs from FILE, one a line; - reads them from standard input\n"
    "  --mtime=DATE      store DATE as every entry's time: @SECONDS since 1970, YYYY-MM-DD or\n"
    "                    'YYYY-MM-DD HH:MM:SS', UTC. Without it SOURCE_DATE_EPOCH, when set,\n"
    "                    replaces every later time. Headers hold local time: set TZ=UTC too\n"
    "                    for the same bytes on every machine\n"
    "  --normalize-modes permission bits 0755 (folders, programs) or 0644, nothing read-only\n"
    "  --elevate         (Windows) the self-extractor asks for administrator rights when it starts\n"
    "                    (its manifest says requireAdministrator); the stub file is not changed\n"
    "  --require-root    (Linux) the self-extractor refuses to install unless it runs as root\n"
    "  --strict          the warnings about the setup script (--comment with --sfx) are errors:\n"
    "                    nothing is written\n"
    "  -q                no progress bar and no summary\n"
    "  --version         the version of zup-pack\n"
    "  --help            this text\n"
    "\n"
    "Files are stored in a fixed order (inputs as given, each folder's entries sorted by name)\n"
    "and salts are drawn only for -p / -hp, so the same inputs give the same bytes.\n"
    "Options may also be written joined: -pSECRET, -v10m.\n";

struct Args {
    zup::PackOptions options;
    std::string output;
    std::vector<std::string> inputs;
    std::string comment_file;
    // --sfx: a stub path or a built-in kind; empty with sfx: chosen by the output's name.
    bool sfx = false;
    std::string stub_file;
    zup::InputOptions input_options;
    std::string lang_file;
    // --sign: the PKCS#12 file and where its password is.
    std::string sign_pfx;
    std::string sign_password_file;
    bool quiet = false;
    // --mtime, parsed; SOURCE_DATE_EPOCH is read when it is absent.
    bool fixed_time = false;
    // --version-info: the strings of the Windows stub's version resource.
    zup::VersionStrings version_strings;
    // Inputs from --files-from, after those on the command line.
    std::vector<std::string> listed_inputs;
    // --strict: the script's warnings are errors.
    bool strict = false;
    // --elevate (Windows stubs) and --require-root (the Linux stub).
    bool elevate = false;
    bool require_root = false;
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

// Paths on the command line are UTF-8 (platform::utf8_arguments).
fs::path path_from_utf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The stubs that come with the tools: the name --sfx takes, the file, and the build folder that
// makes it (a sibling of the tools' own build folder).
struct BuiltInStub {
    const char* kind;
    const char* file;
    const char* build_folder;
};
constexpr BuiltInStub kBuiltInStubs[] = {
    {"linux", "zupsfx", "linux"}, {"win32", "zupsfx.exe", "win32"}, {"win64", "zupsfx64.exe", "win64"}};

const BuiltInStub* built_in_stub(const std::string& kind) {
    for (const BuiltInStub& stub : kBuiltInStubs)
        if (kind == stub.kind) return &stub;
    return nullptr;
}

constexpr size_t kMarkerScanLimit = 0x80000;

// Offset of an archive marker within the first 512 KiB of data, or npos.
size_t find_archive_marker(const std::vector<uint8_t>& data) {
    const size_t end = std::min(data.size(), kMarkerScanLimit);
    for (size_t at = 0; at + size_t(zup::kMarkerSize) <= end; ++at)
        if (zup::is_marker(&data[at])) return at;
    return std::string::npos;
}

// Whether the argument after a bare --sfx is its stub: a built-in kind, or an existing program
// (ELF or PE image) that carries no archive yet. Anything else is the output.
bool is_stub_argument(const std::string& text) {
    if (built_in_stub(text) != nullptr) return true;
    std::ifstream in(path_from_utf8(text), std::ios::binary);
    std::vector<uint8_t> head(kMarkerScanLimit);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const bool program = (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') ||
                         (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
    return program && find_archive_marker(head) == std::string::npos;
}

// A bare --sfx followed by a word that is no stub, then by an existing file: either the word is a
// mistyped stub and the file the output (an old installer that would be packed), or the word is
// the output. Guessing wrote a wrong installer before; the user says which.
void check_sfx_word(const std::string& word, const char* next) {
    if (next == nullptr || word.empty() || word[0] == '-') return;
    std::error_code ec;
    if (!fs::is_regular_file(path_from_utf8(next), ec)) return;
    fail("--sfx " + word + " " + next + " can be read two ways: " + word +
             " is no stub (linux, win32, win64 or a stub file), so it would be the output and " + next +
             " an input packed into it; or " + word + " is a mistyped stub and " + next +
             " the output. Write --sfx=STUB for a stub, or --sfx -- OUTPUT INPUT... for an output of that name",
         zup::kExitCommandLine);
}

Args parse_args(int argc, char** argv) {
    Args args;
    std::vector<std::string> positional;
    // Positional arguments after "--": an @ there starts a name, not a list file.
    std::vector<bool> literal;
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
            literal.push_back(options_done);
            continue;
        }
        if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "-h" || a == "-?") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a.rfind("-mt", 0) == 0) {
            const std::string count = value("-mt", 3);
            if (!parse_int(count, args.options.threads) || args.options.threads < 1 || args.options.threads > 256)
                fail("bad thread count: " + count + " (1 to 256)");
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
        } else if (a == "--no-verify") {
            args.options.verify = false;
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
        } else if (a == "--sfx") {
            args.sfx = true;
            if (i + 1 < argc && is_stub_argument(argv[i + 1]))
                args.stub_file = argv[++i];
            else if (i + 1 < argc && !options_done)
                check_sfx_word(argv[i + 1], i + 2 < argc ? argv[i + 2] : nullptr);
        } else if (a.rfind("--sfx=", 0) == 0) {
            args.sfx = true;
            args.stub_file = a.substr(6);
        } else if (a == "--sign" || a.rfind("--sign=", 0) == 0) {
            args.sign_pfx = a.size() > 7 ? a.substr(7) : value("--sign", a.size());
        } else if (a == "--sign-password-file" || a.rfind("--sign-password-file=", 0) == 0) {
            args.sign_password_file = a.size() > 21 ? a.substr(21) : value("--sign-password-file", a.size());
        } else if (a == "--skip-bad-names") {
            args.input_options.skip_bad_names = true;
        } else if (a == "--skip-links") {
            args.input_options.skip_links = true;
        } else if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
            args.lang_file = a.size() > 7 ? a.substr(7) : value("--lang", a.size());
        } else if (a == "-q") {
            args.quiet = true;
        } else if (a == "--version") {
            std::printf("zup-pack %s\n", ZUP_VERSION);
            std::exit(0);
        } else if (a == "--exclude" || a.rfind("--exclude=", 0) == 0) {
            args.input_options.excludes.push_back(a.size() > 10 ? a.substr(10) : value("--exclude", a.size()));
        } else if (a == "--exclude-from" || a.rfind("--exclude-from=", 0) == 0) {
            const std::string file = a.size() > 15 ? a.substr(15) : value("--exclude-from", a.size());
            std::string error;
            if (!zup::read_list_file(file, true, args.input_options.excludes, error)) fail(error, zup::kExitOpen);
        } else if (a == "--files-from" || a.rfind("--files-from=", 0) == 0) {
            const std::string file = a.size() > 13 ? a.substr(13) : value("--files-from", a.size());
            std::string error;
            if (!zup::read_list_file(file, false, args.listed_inputs, error)) fail(error, zup::kExitOpen);
        } else if (a == "--mtime" || a.rfind("--mtime=", 0) == 0) {
            const std::string date = a.size() > 8 ? a.substr(8) : value("--mtime", a.size());
            if (!zup::parse_fixed_time(date, args.input_options.fixed_time))
                fail("bad date for --mtime: " + date + " (@SECONDS, YYYY-MM-DD or 'YYYY-MM-DD HH:MM:SS')");
            args.fixed_time = true;
        } else if (a == "--version-info" || a.rfind("--version-info=", 0) == 0) {
            const std::string text = a.size() > 15 ? a.substr(15) : value("--version-info", a.size());
            std::string error;
            if (!zup::parse_version_info(text, args.version_strings, error)) fail("--version-info: " + error);
        } else if (a == "--normalize-modes") {
            args.input_options.normalize_modes = true;
        } else if (a == "--strict") {
            args.strict = true;
        } else if (a == "--elevate") {
            args.elevate = true;
        } else if (a == "--require-root") {
            args.require_root = true;
        } else {
            fail("unknown option " + a + " (see --help)");
        }
    }
    if (positional.empty() || (positional.size() < 2 && args.listed_inputs.empty())) {
        std::fputs(kUsage, stderr);
        std::exit(zup::kExitFatal);
    }
    if (args.options.password.empty() && args.options.encrypt_headers) fail("-hp needs a password");
    args.output = positional[0];
    for (size_t k = 1; k < positional.size(); ++k) {
        const std::string& input = positional[k];
        // @LISTFILE: the inputs it names; a path that starts with @ is written ./@name or after --.
        std::string error;
        if (input.size() > 1 && input[0] == '@' && !literal[k]) {
            if (!zup::read_list_file(input.substr(1), false, args.inputs, error)) fail(error, zup::kExitOpen);
        } else {
            args.inputs.push_back(input);
        }
    }
    args.inputs.insert(args.inputs.end(), args.listed_inputs.begin(), args.listed_inputs.end());
    if (args.inputs.empty()) fail("nothing to pack: the lists name no input", zup::kExitWarning);
    if (!args.fixed_time) {
        const std::string epoch = zup::platform::get_environment("SOURCE_DATE_EPOCH");
        if (!epoch.empty() && (epoch.find_first_not_of("0123456789") != std::string::npos ||
                               !zup::parse_fixed_time(epoch, args.input_options.clamp_time)))
            fail("SOURCE_DATE_EPOCH is not a number of seconds: " + epoch);
    }
    return args;
}

bool read_whole(const std::string& path, std::vector<uint8_t>& data) {
    errno = 0;
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "cannot read WHAT PATH: reason", right after read_whole failed.
std::string read_failure(const std::string& what, const std::string& path) {
    const int error_number = errno;
    std::string text = "cannot read " + what + path;
    if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
    return text;
}

bool ends_with_nocase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// The stub file for --sfx: a path as given, or where the tools' own stub of that kind lies.
std::string find_stub(const Args& args) {
    std::string kind = args.stub_file;
    if (kind.empty()) kind = ends_with_nocase(args.output, ".exe") || zup::platform::host_system() != 3 ? "win64" : "linux";
    const BuiltInStub* stub = built_in_stub(kind);
    if (stub == nullptr) return kind;
    const fs::path tools = path_from_utf8(zup::platform::module_path()).parent_path();
    const fs::path places[] = {tools.parent_path() / "share" / "zupsfx" / stub->file,
                               tools.parent_path() / stub->build_folder / stub->file};
    for (const fs::path& place : places) {
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) return utf8_of(place);
    }
    fail(std::string("the ") + stub->kind + " stub is not installed (looked for " + utf8_of(places[0]) + " and " +
             utf8_of(places[1]) + "); give its path: --sfx STUB",
         zup::kExitOpen);
}

// The PFX password: the first line of the password file, else ZUP_SIGN_PASSWORD; empty for none.
std::string sign_password(const Args& args) {
    if (args.sign_password_file.empty()) return zup::platform::get_environment("ZUP_SIGN_PASSWORD");
    std::vector<uint8_t> bytes;
    if (!read_whole(args.sign_password_file, bytes))
        fail(read_failure("the password file ", args.sign_password_file), zup::kExitOpen);
    std::string password(bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), 0);
    const size_t end = password.find_first_of("\r\n");
    if (end != std::string::npos) {
        std::fill(password.begin() + static_cast<ptrdiff_t>(end), password.end(), '\0');
        password.resize(end);
    }
    return password;
}

// Authenticode through osslsigncode: the signed copy replaces file. The password reaches it on
// its standard input, never on a command line that other processes can read.
bool sign_file(const Args& args, const std::string& file, std::string& error) {
    std::string password = sign_password(args);
    const std::string signed_file = file + ".signing";
    std::vector<std::string> command = {"osslsigncode", "sign", "-pkcs12", args.sign_pfx, "-h", "sha256"};
    std::string input;
    if (!password.empty()) {
        const std::string stdin_file = zup::platform::standard_input_file();
        if (!stdin_file.empty()) {
            command.insert(command.end(), {"-readpass", stdin_file});
            input = password;
        } else if (!args.sign_password_file.empty()) {
            command.insert(command.end(), {"-readpass", args.sign_password_file});
        } else {
            error = "give the certificate's password in a file here (--sign-password-file)";
            return false;
        }
    }
    std::fill(password.begin(), password.end(), '\0');
    command.insert(command.end(), {"-in", file, "-out", signed_file});
    const int code = zup::platform::run_with_input(command, input);
    std::fill(input.begin(), input.end(), '\0');
    std::error_code ec;
    if (code != 0) {
        fs::remove(path_from_utf8(signed_file), ec);
        error = code < 0 ? "cannot run osslsigncode (scripts/install-deps.sh installs it)"
                         : "osslsigncode could not sign " + file + " (exit code " + std::to_string(code) + ")";
        return false;
    }
    fs::rename(path_from_utf8(signed_file), path_from_utf8(file), ec);
    if (ec) {
        fs::remove(path_from_utf8(signed_file), ec);
        error = "cannot replace " + file + " by its signed copy";
        return false;
    }
    return true;
}

void random_bytes(uint8_t* bytes, size_t count) {
    if (!zup::platform::system_random(bytes, count)) fail("no random source for the salts");
}

// One input file read in pieces.
class FileInput : public zup::PackInput {
public:
    explicit FileInput(const std::string& path) : in_(path_from_utf8(path), std::ios::binary) {}
    bool is_open() const { return in_.is_open(); }
    bool read(uint8_t* buffer, size_t size, size_t& got) override {
        in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        got = static_cast<size_t>(in_.gcount());
        return !in_.bad() && (got == size || in_.eof());
    }

private:
    std::ifstream in_;
};

// Ctrl-C (or a kill) while packing: the temporary outputs made so far are removed before the
// process ends as the signal would end it. The names are kept as C strings made before each file
// is created, so that the handler only calls unlink.
constexpr size_t kMaxInterruptNames = 4096;
const char* volatile g_interrupt_names[kMaxInterruptNames];
volatile std::sig_atomic_t g_interrupt_count = 0;

extern "C" void remove_outputs_and_end(int signal_number) {
    for (std::sig_atomic_t i = 0; i < g_interrupt_count; ++i)
        if (g_interrupt_names[i] != nullptr) unlink(g_interrupt_names[i]);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void catch_interruptions() {
    std::signal(SIGINT, remove_outputs_and_end);
    std::signal(SIGTERM, remove_outputs_and_end);
#ifdef SIGHUP
    std::signal(SIGHUP, remove_outputs_and_end);
#endif
}

void remove_on_interrupt(const std::string& name) {
    if (g_interrupt_count >= static_cast<std::sig_atomic_t>(kMaxInterruptNames)) return;
    // Lives to the end of the process: the handler may run at any time.
    g_interrupt_names[g_interrupt_count] = strdup(name.c_str());
    g_interrupt_count = g_interrupt_count + 1;
}

// The volumes go to temporary files beside the output and get their names once the set is
// complete (the first volume's name depends on how many there are), so that a failed run
// leaves nothing half-written behind.
class VolumeFiles : public zup::PackOutput {
public:
    explicit VolumeFiles(const std::string& output) : output_(output) {}
    ~VolumeFiles() override { discard(); }

    bool begin_volume(size_t index) override {
        temporary_.push_back(output_ + ".zup-tmp" + std::to_string(index));
        remove_on_interrupt(temporary_.back());
        errno = 0;
        out_.open(path_from_utf8(temporary_.back()), std::ios::binary | std::ios::trunc);
        return out_.is_open() || failed();
    }
    bool write(const uint8_t* data, size_t size) override {
        written_ += size;
        errno = 0;
        return static_cast<bool>(out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size))) ||
               failed();
    }
    bool end_volume() override {
        errno = 0;
        out_.flush();
        const bool ok = static_cast<bool>(out_);
        out_.close();
        return ok || failed();
    }
    // The file that could not be written and why ("cannot write PATH: reason"); empty when every
    // write succeeded.
    const std::string& failure() const { return failure_; }

    // Gives the volumes their names.
    bool commit(bool old_names, std::string& error) {
        names_ = zup::volume_file_names(output_, temporary_.size(), old_names);
        for (size_t i = 0; i < names_.size(); ++i) {
            std::error_code ec;
            fs::rename(path_from_utf8(temporary_[i]), path_from_utf8(names_[i]), ec);
            if (ec) {
                for (size_t k = 0; k < i; ++k) fs::remove(path_from_utf8(names_[k]), ec);
                discard();
                error = "cannot write " + names_[i] + ": " + ec.message();
                return false;
            }
        }
        temporary_.clear();
        return true;
    }

    void discard() {
        if (out_.is_open()) out_.close();
        std::error_code ec;
        for (const std::string& name : temporary_) fs::remove(path_from_utf8(name), ec);
        temporary_.clear();
    }

    const std::vector<std::string>& names() const { return names_; }
    uint64_t written() const { return written_; }

private:
    std::string output_;
    std::vector<std::string> temporary_;
    std::vector<std::string> names_;
    // Records the failing file and the system's reason; always false.
    bool failed() {
        const int error_number = errno;
        if (failure_.empty()) {
            failure_ = "cannot write " + (temporary_.empty() ? output_ : temporary_.back());
            if (error_number != 0) failure_ += std::string(": ") + std::strerror(error_number);
        }
        return false;
    }

    std::ofstream out_;
    uint64_t written_ = 0;
    std::string failure_;
};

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

// --elevate and --require-root: changes to the copy of the stub that goes into the output.
void change_stub(const Args& args, std::vector<uint8_t>& stub) {
    if (!args.elevate && !args.require_root) return;
    if (!args.sfx) fail(std::string(args.elevate ? "--elevate" : "--require-root") + " needs --sfx");
    const bool windows = stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z';
    std::string error;
    if (args.elevate) {
        if (!windows) fail("--elevate is for the Windows stubs; the Linux one takes --require-root");
        if (!zup::require_administrator(stub, error)) fail("--elevate: " + error);
    }
    if (args.require_root) {
        if (windows) fail("--require-root is for the Linux stub; the Windows ones take --elevate");
        if (!zup::set_stub_flag(stub, zup::kStubFlagRequireRoot, error)) fail("--require-root: " + error);
    }
}

// The setup script read as the stubs will read it: a warning per line that will not do what it
// seems to. With --strict they end the run before anything is written.
void check_script(const Args& args) {
    const std::vector<zup::LintMessage> messages = zup::lint_script(args.options.comment);
    for (const zup::LintMessage& m : messages)
        std::fprintf(stderr, "zup-pack: %s:%zu: %s: %s\n", args.comment_file.c_str(), m.line,
                     args.strict ? "error" : "warning", m.text.c_str());
    if (args.strict && !messages.empty()) fail("the script has problems, and --strict makes them errors");
}

int main(int argc, char** argv) {
    // The arguments in UTF-8 whatever the system's code page, handed on in main's form.
    std::vector<std::string> utf8_args = zup::platform::utf8_arguments(argc, argv);
    std::vector<char*> arg_pointers;
    for (std::string& arg : utf8_args) arg_pointers.push_back(arg.data());
    Args args = parse_args(static_cast<int>(arg_pointers.size()), arg_pointers.data());
    if (!args.comment_file.empty()) {
        std::vector<uint8_t> text;
        if (!read_whole(args.comment_file, text)) fail(read_failure("the comment file ", args.comment_file), zup::kExitOpen);
        if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) text.erase(text.begin(), text.begin() + 3);
        args.options.comment.assign(text.begin(), text.end());
        args.options.has_comment = true;
        if (args.sfx || args.strict) check_script(args);
    }
    if (args.sfx) {
        const std::string stub = find_stub(args);
        if (!read_whole(stub, args.options.stub)) fail(read_failure("the stub ", stub), zup::kExitOpen);
        if (args.options.stub.empty()) fail("the stub " + stub + " is empty", zup::kExitOpen);
        // The self-extractor runs the first archive it finds in its file.
        if (find_archive_marker(args.options.stub) != std::string::npos)
            fail("the stub " + stub + " already carries an archive", zup::kExitFatal);
    }
    if (!args.version_strings.empty()) {
        if (!args.sfx) fail("--version-info needs --sfx and a Windows stub");
        std::string error;
        if (!zup::set_version_resource(args.options.stub, args.version_strings, error)) fail("--version-info: " + error);
    }
    change_stub(args, args.options.stub);
    if (!args.lang_file.empty()) {
        // The table goes between the stub and the archive.
        std::vector<uint8_t> table;
        std::string error;
        if (!args.sfx) fail("--lang needs --sfx");
        if (!read_whole(args.lang_file, table)) fail(read_failure("the translation table ", args.lang_file), zup::kExitOpen);
        if (!zup::prepare_translation_table(table, error)) fail(args.lang_file + ": " + error);
        args.options.stub.insert(args.options.stub.end(), table.begin(), table.end());
        // The stub finds the archive's marker only within its first 524,272 bytes.
        if (args.options.stub.size() > 524272) fail("the stub and the translation table exceed 524,272 bytes");
    }

    // Windows self-extractors take Windows attributes (read-only); elsewhere Unix permission
    // bits are kept when the files come from a Unix system.
    const bool windows_stub = args.options.stub.size() >= 2 && args.options.stub[0] == 'M' && args.options.stub[1] == 'Z';
    if (!args.sign_pfx.empty()) {
        if (!windows_stub) fail("--sign signs Windows self-extractors; the stub is no Windows program");
        std::error_code ec;
        if (!fs::is_regular_file(path_from_utf8(args.sign_pfx), ec)) fail("cannot find the certificate " + args.sign_pfx, zup::kExitOpen);
    }
    args.input_options.unix_modes = zup::platform::host_system() == 3 && !windows_stub;
    zup::InputResult inputs;
    const bool collected = zup::collect_inputs(args.inputs, args.input_options, inputs);
    for (const std::string& warning : inputs.warnings) std::fprintf(stderr, "zup-pack: %s\n", warning.c_str());
    if (!collected) fail(inputs.error, inputs.exit_code);
    const std::vector<zup::PackItem>& items = inputs.items;
    if (items.empty()) fail("nothing to pack", zup::kExitWarning);

    catch_interruptions();
    ProgressBar bar(!args.quiet);
    const auto started = std::chrono::steady_clock::now();
    VolumeFiles output(args.output);
    zup::PackStats stats;
    std::string error;
    const bool ok = zup::pack_archive_stream(
        items, args.options, [](const zup::PackItem& item) -> std::unique_ptr<zup::PackInput> {
            auto input = std::make_unique<FileInput>(item.source);
            if (!input->is_open()) return nullptr;
            return input;
        },
        output, random_bytes, [&](uint64_t done, uint64_t total) { bar.show(done, total); }, stats, error);
    bar.clear();
    if (!ok) {
        output.discard();
        if (!output.failure().empty()) fail(output.failure(), zup::kExitCreate);
        if (error.rfind("cannot write", 0) == 0) fail(error, zup::kExitCreate);
        fail(error);
    }
    std::string final_error;
    if (!output.commit(args.options.old_names, final_error)) fail(final_error, zup::kExitCreate);
    const std::vector<std::string>& names = output.names();
    const uint64_t written = output.written();
    std::string sign_error;
    if (!args.sign_pfx.empty() && !sign_file(args, names[0], sign_error)) {
        // An unsigned installer is not what was asked for.
        std::error_code ec;
        for (const std::string& name : names) fs::remove(path_from_utf8(name), ec);
        fail(sign_error);
    }
    if (!args.options.stub.empty()) {
        std::error_code ec;
        fs::permissions(path_from_utf8(names[0]), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
    if (!args.quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const zup::PackStats& s = stats;
        std::printf("%s: %llu files, %llu folders, %llu -> %llu bytes", names[0].c_str(),
                    static_cast<unsigned long long>(s.files), static_cast<unsigned long long>(s.folders),
                    static_cast<unsigned long long>(s.unpacked), static_cast<unsigned long long>(written));
        if (s.unpacked != 0) std::printf(" (%.1f%%)", 100.0 * static_cast<double>(written) / static_cast<double>(s.unpacked));
        if (names.size() > 1) std::printf(", %zu volumes", names.size());
        std::printf(", %.2f s\n", seconds);
    }
    return inputs.incomplete ? zup::kExitWarning : 0;
}
