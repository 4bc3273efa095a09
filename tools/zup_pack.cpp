// zup-pack: makes an archive, a multi-volume set or a self-extractor from files and folders.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/secure_wipe.h"
#include "pack/file_input.h"
#include "pack/input_select.h"
#include "pack/input_tree.h"
#include "pack/packer.h"
#include "pack/pe_version.h"
#include "pack/script_lint.h"
#include "pack/sign.h"
#include "pack/stub_image.h"
#include "pack/stub_patch.h"
#include "pack/stub_texts.h"
#include "pack/utf8_path.h"
#include "pack/volume_files.h"
#include "platform/host.h"
#include "platform/process.h"
#include "support/errors.h"
#include "support/password.h"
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
    "  --ppm=budget      PPM for the text where it saves the most, so far as installing\n"
    "                    takes at most 75% longer than with LZ alone (the default of\n"
    "                    -m5 --solid; --ppm=off there for LZ alone)\n"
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
    "                    Other users can read a password on the command line in the list of\n"
    "                    processes while zup-pack starts; on Linux it then shows as *, on\n"
    "                    Windows it stays there for as long as zup-pack runs\n"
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
    // -p, -hp: the one copy of the password, which options.password points to.
    zup::Secret password;
    std::string output;
    std::vector<std::string> inputs;
    std::string comment_file;
    // --sfx: a stub path or a built-in kind; empty with sfx: chosen by the output's name.
    bool sfx = false;
    std::string stub_file;
    zup::InputOptions input_options;
    std::string lang_file;
    // --sign: the PKCS#12 file, where its password is, and the password once read.
    std::string sign_pfx;
    std::string sign_password_file;
    zup::Secret sign_password;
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
    // Any --ppm option: without one, -m5 --solid takes --ppm=budget.
    bool ppm_given = false;
};

// main's Args, for the ends below: std::exit does not unwind main, so its Secrets would
// otherwise leave the process unwiped.
Args* g_args = nullptr;

[[noreturn]] void exit_wiped(int code) {
    if (g_args != nullptr) {
        g_args->password.clear();
        g_args->sign_password.clear();
    }
    std::exit(code);
}

[[noreturn]] void fail(const std::string& text, int code = zup::kExitFatal) {
    std::fprintf(stderr, "zup-pack: %s\n", text.c_str());
    exit_wiped(code);
}

// Reads a decimal number and an optional one-letter unit: 10m gives 10 * 1048576 = 10485760, while
// 10mb or 10x is refused. Zero passes here, and the -v branch of parse_args turns it away. size is
// left alone on failure.
bool parse_size(const std::string& text, uint64_t& size) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull reports a number that is too large only through errno, and it does not reset an
    // older value.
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

// Accepts a whole decimal number from 0 to 100000. The empty text needs its own test because
// strtol stops on its terminating zero just as it does after a good number. A number too large for
// long comes back as the largest long and falls to the upper limit.
bool parse_int(const std::string& text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < 0 || v > 100000) return false;
    value = static_cast<int>(v);
    return true;
}

// Whether the argument after a bare --sfx is its stub: a built-in kind, or an existing program
// (ELF or PE image) that carries no archive yet. Anything else is the output.
bool is_stub_argument(const std::string& text) {
    return zup::built_in_stub(text) != nullptr || zup::is_stub_file(text);
}

// A bare --sfx followed by a word that is no stub, then by an existing file: either the word is a
// mistyped stub and the file the output (an old installer that would be packed), or the word is
// the output. Guessing wrote a wrong installer before; the user says which.
void check_sfx_word(const std::string& word, const char* next) {
    if (next == nullptr || word.empty() || word[0] == '-') return;
    std::error_code ec;
    if (!fs::is_regular_file(zup::path_from_utf8(next), ec)) return;
    fail("--sfx " + word + " " + next + " can be read two ways: " + word +
             " is no stub (linux, win32, win64 or a stub file), so it would be the output and " + next +
             " an input packed into it; or " + word + " is a mistyped stub and " + next +
             " the output. Write --sfx=STUB for a stub, or --sfx -- OUTPUT INPUT... for an output of that name",
         zup::kExitCommandLine);
}

// The command line as it is read: the option at hand and the words after it.
struct ArgCursor {
    int argc;
    char** argv;
    int i;
    std::string a;  // argv[i]
    bool options_done = false;
    // main's own arguments, when argv is a converted copy of them with the same count.
    char** shown = nullptr;

    // The option's value: joined to it from joined_at on (-pSECRET, --lang=FILE), else the next word.
    std::string value(const std::string& name, size_t joined_at) {
        if (a.size() > joined_at) return a.substr(joined_at);
        if (i + 1 >= argc) fail("option " + name + " needs a value");
        return argv[++i];
    }
    // -p and -hp: the value, joined or the next word, as a Secret. Every copy of the argument is
    // overwritten: this one, the option's text and, when shown holds the same argument, what
    // the system shows of the command line.
    zup::Secret password_value(const std::string& name, size_t joined_at) {
        const bool joined = a.size() > joined_at;
        if (!joined && i + 1 >= argc) fail("option " + name + " needs a value");
        if (!joined) ++i;
        const size_t from = joined ? joined_at : 0;
        if (shown != nullptr && std::strcmp(shown[i], argv[i]) == 0) zup::hide_argument(shown[i] + from);
        zup::secure_wipe(a.data(), a.size());
        return zup::take_password_argument(argv[i] + from);
    }
    // The value of --name=VALUE or --name VALUE.
    std::string long_value(const std::string& name) {
        return a.size() > name.size() + 1 ? a.substr(name.size() + 1) : value(name, a.size());
    }
    bool is(const char* name) const { return a == name || a.rfind(std::string(name) + "=", 0) == 0; }
};

// How the archive is packed: level, methods, threads, encryption, comment, volumes.
bool archive_option(ArgCursor& c, Args& args) {
    const std::string& a = c.a;
    if (a.rfind("-mt", 0) == 0) {
        const std::string count = c.value("-mt", 3);
        if (!parse_int(count, args.options.threads) || args.options.threads < 1 || args.options.threads > 256)
            fail("bad thread count: " + count + " (1 to 256)");
    } else if (a.size() == 3 && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
        args.options.level = a[2] - '0';
    } else if (a == "--ppm" || a == "--ppm=on") {
        args.options.ppm = zup::PpmMode::kOn;
        args.ppm_given = true;
    } else if (a == "--ppm=auto") {
        args.options.ppm = zup::PpmMode::kAuto;
        args.ppm_given = true;
    } else if (a == "--ppm=budget") {
        args.options.ppm = zup::PpmMode::kBudget;
        args.ppm_given = true;
    } else if (a == "--ppm=off") {
        args.options.ppm = zup::PpmMode::kOff;
        args.ppm_given = true;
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
        args.password = c.password_value("-hp", 3);
        args.options.encrypt_headers = true;
    } else if (a.rfind("-p", 0) == 0) {
        args.password = c.password_value("-p", 2);
        args.options.encrypt_headers = false;
    } else if (c.is("--comment")) {
        args.comment_file = c.long_value("--comment");
    } else if (a.rfind("-v", 0) == 0) {
        const std::string size = c.value("-v", 2);
        if (!parse_size(size, args.options.volume_size) || args.options.volume_size == 0)
            fail("bad volume size: " + size);
    } else if (a == "--old-names") {
        args.options.old_names = true;
    } else {
        return false;
    }
    return true;
}

// What goes before the archive: the stub and the changes to its copy, the signature.
bool stub_option(ArgCursor& c, Args& args) {
    const std::string& a = c.a;
    if (a == "--sfx") {
        args.sfx = true;
        if (c.i + 1 < c.argc && is_stub_argument(c.argv[c.i + 1]))
            args.stub_file = c.argv[++c.i];
        else if (c.i + 1 < c.argc && !c.options_done)
            check_sfx_word(c.argv[c.i + 1], c.i + 2 < c.argc ? c.argv[c.i + 2] : nullptr);
    } else if (a.rfind("--sfx=", 0) == 0) {
        args.sfx = true;
        args.stub_file = a.substr(6);
    } else if (c.is("--sign")) {
        args.sign_pfx = c.long_value("--sign");
    } else if (c.is("--sign-password-file")) {
        args.sign_password_file = c.long_value("--sign-password-file");
    } else if (c.is("--lang")) {
        args.lang_file = c.long_value("--lang");
    } else if (c.is("--version-info")) {
        const std::string text = c.long_value("--version-info");
        std::string error;
        if (!zup::parse_version_info(text, args.version_strings, error)) fail("--version-info: " + error);
    } else if (a == "--elevate") {
        args.elevate = true;
    } else if (a == "--require-root") {
        args.require_root = true;
    } else if (a == "--strict") {
        args.strict = true;
    } else {
        return false;
    }
    return true;
}

// Which inputs are taken and how: names, links, exclusions, lists, times, modes.
bool input_option(ArgCursor& c, Args& args) {
    const std::string& a = c.a;
    std::string error;
    if (a == "--skip-bad-names") {
        args.input_options.skip_bad_names = true;
    } else if (a == "--skip-links") {
        args.input_options.skip_links = true;
    } else if (c.is("--exclude")) {
        args.input_options.excludes.push_back(c.long_value("--exclude"));
    } else if (c.is("--exclude-from")) {
        const std::string file = c.long_value("--exclude-from");
        if (!zup::read_list_file(file, true, args.input_options.excludes, error)) fail(error, zup::kExitOpen);
    } else if (c.is("--files-from")) {
        const std::string file = c.long_value("--files-from");
        if (!zup::read_list_file(file, false, args.listed_inputs, error)) fail(error, zup::kExitOpen);
    } else if (c.is("--mtime")) {
        const std::string date = c.long_value("--mtime");
        if (!zup::parse_fixed_time(date, args.input_options.fixed_time))
            fail("bad date for --mtime: " + date + " (@SECONDS, YYYY-MM-DD or 'YYYY-MM-DD HH:MM:SS')");
        args.fixed_time = true;
    } else if (a == "--normalize-modes") {
        args.input_options.normalize_modes = true;
    } else {
        return false;
    }
    return true;
}

// OUTPUT and the INPUTs (@LISTFILE expanded, --files-from after them), SOURCE_DATE_EPOCH.
void take_positional(const std::vector<std::string>& positional, const std::vector<bool>& literal, Args& args) {
    if (positional.empty() || (positional.size() < 2 && args.listed_inputs.empty())) {
        std::fputs(kUsage, stderr);
        exit_wiped(zup::kExitFatal);
    }
    if (args.password.empty() && args.options.encrypt_headers) fail("-hp needs a password");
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
}

// argv: the arguments to read; shown: main's own (see ArgCursor), or null.
void parse_args(int argc, char** argv, char** shown, Args& args) {
    std::vector<std::string> positional;
    // Positional arguments after "--": an @ there starts a name, not a list file.
    std::vector<bool> literal;
    ArgCursor c{argc, argv, 1, std::string()};
    c.shown = shown;
    for (; c.i < argc; ++c.i) {
        c.a = argv[c.i];
        const std::string& a = c.a;
        if (c.options_done || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            literal.push_back(c.options_done);
            continue;
        }
        if (a == "--") {
            c.options_done = true;
        } else if (a == "--help" || a == "-h" || a == "-?") {
            std::fputs(kUsage, stdout);
            exit_wiped(0);
        } else if (a == "--version") {
            std::printf("zup-pack %s\n", ZUP_VERSION);
            exit_wiped(0);
        } else if (a == "-q") {
            args.quiet = true;
        } else if (!archive_option(c, args) && !stub_option(c, args) && !input_option(c, args)) {
            fail("unknown option " + a + " (see --help)");
        }
    }
    take_positional(positional, literal, args);
    if (!args.ppm_given && args.options.level == 5 && args.options.solid) args.options.ppm = zup::PpmMode::kBudget;
}

// tail must be in lower case, as only text is lowered: SETUP.EXE ends with .exe, but nothing would
// match .EXE as the tail. The cast keeps bytes above 127 from reaching tolower as negative
// numbers, for which it is undefined.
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
    const zup::BuiltInStub* stub = zup::built_in_stub(kind);
    if (stub == nullptr) return kind;
    const std::string tools = zup::utf8_of(zup::path_from_utf8(zup::platform::module_path()).parent_path());
    std::string path, error;
    if (!zup::find_built_in_stub(*stub, tools, path, error)) fail(error, zup::kExitOpen);
    return path;
}

// Given to pack_archive_stream as its source of random bytes. It has no return value to report a
// failure with, so a missing random source ends the run and no predictable salt is used.
void random_bytes(uint8_t* bytes, size_t count) {
    if (!zup::platform::system_random(bytes, count)) fail("no random source for the salts");
}

class ProgressBar {
public:
    // Drawn only when standard error is a terminal, so a log file gets no carriage returns.
    explicit ProgressBar(bool on) : on_(on && isatty(2)) {}
    // done must not exceed total, or the number of blanks after the bar would become negative. For
    // 1 of 3 the percentage is 33 and 33 * 40 / 100 = 13 marks are drawn. Calls that leave the
    // percentage unchanged print nothing, which keeps frequent calls cheap.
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
        // The line is 47 columns wide: two brackets, 40 for the bar, a blank and 4 for the
        // percentage. 48 blanks cover it, and the last \r puts the next message at the start of
        // the line.
        if (shown_) std::fprintf(stderr, "\r%*s\r", 48, "");
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    int last_ = -1;
};

// --elevate and --require-root: changes to the copy of the stub that goes into the output.
void change_stub(const Args& args, std::vector<uint8_t>& stub) {
    if (!args.elevate && !args.require_root) return;
    if (!args.sfx) fail(std::string(args.elevate ? "--elevate" : "--require-root") + " needs --sfx");
    const bool windows = zup::is_windows_program(stub);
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
    // The comment must already be in args.options with its byte order mark removed. comment_file
    // serves only to name the file in the messages, which have the usual file:line form.
    const std::vector<zup::LintMessage> messages = zup::lint_script(args.options.comment);
    for (const zup::LintMessage& m : messages)
        std::fprintf(stderr, "zup-pack: %s:%zu: %s: %s\n", args.comment_file.c_str(), m.line,
                     args.strict ? "error" : "warning", m.text.c_str());
    // Comes after the loop so that the user sees the whole list of problems before the run ends.
    if (args.strict && !messages.empty()) fail("the script has problems, and --strict makes them errors");
}

// --comment: the file's text without a UTF-8 byte order mark, checked as a script.
void read_comment(Args& args) {
    if (args.comment_file.empty()) return;
    std::vector<uint8_t> text;
    if (!zup::read_whole_file(args.comment_file, text))
        fail(zup::read_failure("the comment file ", args.comment_file), zup::kExitOpen);
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) text.erase(text.begin(), text.begin() + 3);
    args.options.comment.assign(text.begin(), text.end());
    args.options.has_comment = true;
    if (args.sfx || args.strict) check_script(args);
}

// The copy of the stub that goes before the archive: --sfx, then --version-info, --elevate or
// --require-root, and the translation table of --lang after it.
void prepare_stub(Args& args) {
    if (args.sfx) {
        const std::string stub = find_stub(args);
        if (!zup::read_whole_file(stub, args.options.stub)) fail(zup::read_failure("the stub ", stub), zup::kExitOpen);
        if (args.options.stub.empty()) fail("the stub " + stub + " is empty", zup::kExitOpen);
        // The self-extractor runs the first archive it finds in its file.
        if (zup::find_archive_marker(args.options.stub) != std::string::npos)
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
        if (!zup::read_whole_file(args.lang_file, table))
            fail(zup::read_failure("the translation table ", args.lang_file), zup::kExitOpen);
        if (!zup::prepare_translation_table(table, error)) fail(args.lang_file + ": " + error);
        args.options.stub.insert(args.options.stub.end(), table.begin(), table.end());
        // The stub finds the archive's marker only within its first 524,272 bytes.
        if (args.options.stub.size() > 524272) fail("the stub and the translation table exceed 524,272 bytes");
    }
}

// --sign: the certificate and its password, read before anything is written (a password file
// that cannot be read would otherwise leave an unsigned installer behind).
void read_signing(Args& args, bool windows_stub) {
    if (args.sign_pfx.empty()) return;
    if (!windows_stub) fail("--sign signs Windows self-extractors; the stub is no Windows program");
    std::error_code ec;
    if (!fs::is_regular_file(zup::path_from_utf8(args.sign_pfx), ec))
        fail("cannot find the certificate " + args.sign_pfx, zup::kExitOpen);
    std::string error;
    if (!zup::read_sign_password(args.sign_password_file, args.sign_password, error)) fail(error, zup::kExitOpen);
}

// Packs into temporary volumes and gives them their names; on failure nothing is left behind.
void write_archive(const Args& args, const std::vector<zup::PackItem>& items, zup::VolumeFiles& output,
                   zup::PackStats& stats) {
    zup::remove_outputs_on_interrupt();
    ProgressBar bar(!args.quiet);
    std::string error;
    const bool ok = zup::pack_archive_stream(
        items, args.options, zup::open_file_input, output, random_bytes,
        [&](uint64_t done, uint64_t total) { bar.show(done, total); }, stats, error);
    bar.clear();
    if (!ok) {
        output.discard();
        if (!output.failure().empty()) fail(output.failure(), zup::kExitCreate);
        if (error.rfind("cannot write", 0) == 0) fail(error, zup::kExitCreate);
        fail(error);
    }
    if (!output.commit(args.options.old_names, error)) fail(error, zup::kExitCreate);
}

// The self-extractor signed (--sign) and made executable.
void finish_self_extractor(Args& args, const std::vector<std::string>& names) {
    std::string error;
    // Interrupted while signing: the unsigned installer goes too, as when signing fails.
    if (!args.sign_pfx.empty())
        for (const std::string& name : names) zup::remove_on_interrupt(name);
    if (!args.sign_pfx.empty() && !zup::sign_file(args.sign_pfx, args.sign_password_file, args.sign_password, names[0], error)) {
        // An unsigned installer is not what was asked for.
        std::error_code ec;
        for (const std::string& name : names) fs::remove(zup::path_from_utf8(name), ec);
        fail(error);
    }
    // Done: an interruption from here on keeps the installer.
    zup::keep_outputs_on_interrupt();
    if (!args.options.stub.empty()) {
        std::error_code ec;
        fs::permissions(zup::path_from_utf8(names[0]), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
}

void print_summary(const std::vector<std::string>& names, const zup::PackStats& s, uint64_t written, double seconds) {
    std::printf("%s: %llu files, %llu folders, %llu -> %llu bytes", names[0].c_str(),
                static_cast<unsigned long long>(s.files), static_cast<unsigned long long>(s.folders),
                static_cast<unsigned long long>(s.unpacked), static_cast<unsigned long long>(written));
    if (s.unpacked != 0) std::printf(" (%.1f%%)", 100.0 * static_cast<double>(written) / static_cast<double>(s.unpacked));
    if (names.size() > 1) std::printf(", %zu volumes", names.size());
    std::printf(", %.2f s\n", seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments in UTF-8 whatever the system's code page, handed on in main's form.
    std::vector<std::string> utf8_args = zup::platform::utf8_arguments(argc, argv);
    std::vector<char*> arg_pointers;
    for (std::string& arg : utf8_args) arg_pointers.push_back(arg.data());
    const int count = static_cast<int>(arg_pointers.size());
    Args args;
    g_args = &args;
    parse_args(count, arg_pointers.data(), count == argc ? argv : nullptr, args);
    args.options.password = &args.password;
    read_comment(args);
    prepare_stub(args);
    // Windows self-extractors take Windows attributes (read-only); elsewhere Unix permission
    // bits are kept when the files come from a Unix system.
    const bool windows_stub = zup::is_windows_program(args.options.stub);
    read_signing(args, windows_stub);
    args.input_options.unix_modes = zup::platform::host_system() == 3 && !windows_stub;
    zup::InputResult inputs;
    const bool collected = zup::collect_inputs(args.inputs, args.input_options, inputs);
    for (const std::string& warning : inputs.warnings) std::fprintf(stderr, "zup-pack: %s\n", warning.c_str());
    if (!collected) fail(inputs.error, inputs.exit_code);
    if (inputs.items.empty()) fail("nothing to pack", zup::kExitWarning);

    const auto started = std::chrono::steady_clock::now();
    zup::VolumeFiles output(args.output);
    zup::PackStats stats;
    write_archive(args, inputs.items, output, stats);
    finish_self_extractor(args, output.names());
    if (!args.quiet)
        print_summary(output.names(), stats, output.written(),
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return inputs.incomplete ? zup::kExitWarning : 0;
}
