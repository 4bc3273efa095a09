// zup: lists, tests and extracts archives and self-extractors, on the extractor of the stubs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "base/secure_wipe.h"
#include "extract/comment.h"
#include "extract/data_pipe.h"
#include "extract/extractor.h"
#include "extract/listing.h"
#include "pack/pe_version.h"
#include "pack/stub_texts.h"
#include "pack/utf8_path.h"
#include "platform/console.h"
#include "platform/process.h"
#include "shell/console/terminal_frontend.h"
#include "shell/localisation.h"
#include "shell/run_state.h"
#include "shell/stub_extra_options.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/find.h"
#include "support/frontend.h"
#include "support/password.h"
#include "support/path.h"
#include <fstream>
#include <iterator>

namespace {

constexpr char kUsage[] =
    "Usage: zup l|t|x [options] ARCHIVE [DEST]\n"
    "       zup keys STUB\n"
    "  l   list the entries: sizes, ratio, times, attributes, flags; for a Windows\n"
    "      self-extractor also its version information (zup-pack --version-info)\n"
    "  t   test: decode every file and check its CRC, write nothing\n"
    "  x   extract with paths into DEST (default: the current folder)\n"
    "  keys  print a translation table of STUB's dialog texts and strings, English\n"
    "        texts under their keys, to translate for zup-pack --lang\n"
    "ARCHIVE is a plain archive, a self-extractor or the first volume of a set.\n"
    "\n"
    "  -p PASSWORD   the password (else it is asked when needed). Other users can\n"
    "                read it in the list of processes while zup starts (on Linux it\n"
    "                then shows as *; on Windows it stays there for as long as zup\n"
    "                runs): the question is safer\n"
    "  -o+           overwrite existing files without asking\n"
    "  -o-           never overwrite existing files\n"
    "  --version     the version of zup\n"
    "  --help        this text\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error,\n"
    "6 open error, 8 out of memory, 9 create error, 255 cancelled.\n";

struct Args {
    char command = 0;
    std::string archive;
    std::string dest;
    // -p: the password, taken from the argument (which is overwritten) at once.
    zup::Secret password;
    bool has_password = false;
    int overwrite_mode = 0;
};

// A Windows self-extractor's version resource: what its properties dialog shows.
void print_version_info(const std::string& archive) {
    std::ifstream in(zup::path_from_utf8(archive), std::ios::binary);
    std::vector<uint8_t> head(1 << 20);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    zup::VersionStrings strings;
    if (!zup::read_version_resource(head, strings)) return;
    std::printf("\n%s", zup::describe_version(strings).c_str());
}

// Never returns, so callers can go on as if the check had passed. The message and the usage go to
// stderr, while --help prints the usage to stdout.
[[noreturn]] void usage_error(const std::string& text) {
    std::fprintf(stderr, "zup: %s\n%s", text.c_str(), kUsage);
    std::exit(zup::kExitFatal);
}

void parse_args(int argc, char** argv, Args& args) {
    std::vector<std::string> positional;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && (a == "--help" || a == "-h" || a == "-?")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (!options_done && a == "--version") {
            std::printf("zup %s\n", ZUP_VERSION);
            std::exit(0);
        }
        if (options_done || a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-o+") {
            args.overwrite_mode = 1;
        } else if (a == "-o-") {
            args.overwrite_mode = 2;
        } else if (a.rfind("-p", 0) == 0) {
            if (a.size() > 2) {
                zup::secure_wipe(a.data(), a.size());
                args.password = zup::take_password_argument(argv[i] + 2);
            } else {
                if (i + 1 >= argc) usage_error("-p needs a password");
                args.password = zup::take_password_argument(argv[++i]);
            }
            args.has_password = true;
        } else {
            usage_error("unknown option " + a);
        }
    }
    if (positional.size() < 2 || positional.size() > 3) usage_error("a command and an archive are needed");
    const std::string& command = positional[0];
    if (command.size() != 1 || (command[0] != 'l' && command[0] != 't' && command[0] != 'x'))
        usage_error("unknown command " + command);
    args.command = command[0];
    args.archive = positional[1];
    if (positional.size() == 3) {
        if (args.command != 'x') usage_error("a destination is only taken by x");
        args.dest = positional[2];
    }
}

// The keys of every English text of a stub, as a table a translator edits: each dialog's scale
// entry and the direction entry as comments, then "KEY=\"English\"" lines.
int print_keys(const std::string& stub_path) {
    std::ifstream in(stub_path, std::ios::binary);
    const std::vector<uint8_t> stub{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened has its fail bit set without the end-of-file bit, which is
    // what this tests. An empty file gets past it and is caught by the next check.
    if (!in && !in.eof()) {
        std::fprintf(stderr, "zup: cannot read %s\n", stub_path.c_str());
        return zup::kExitOpen;
    }
    std::vector<zup::StubText> texts;
    std::string error;
    if (stub.empty() || !zup::read_stub_texts(stub, texts, error)) {
        std::fprintf(stderr, "zup: %s: %s\n", stub_path.c_str(), stub.empty() ? "cannot read it" : error.c_str());
        return zup::kExitOpen;
    }
    std::printf("%s\n", zup::translation_table_marker().c_str());
    std::printf("; Translation table for %s: replace the English texts between the quotes and pack\n"
                "; with zup-pack --lang. Lines that are no KEY=\"TEXT\" entry are comments.\n",
                zup::name_part(stub_path) < stub_path.size() ? stub_path.c_str() + zup::name_part(stub_path) : "");
    std::printf("; Right-to-left dialogs:\n; %s=\"RTL\"\n",
                zup::translation_key(zup::kTextKindDialog, "LTR", "LTR").c_str());
    std::string dialog;
    bool strings_started = false;
    for (const zup::StubText& t : texts) {
        // A heading is printed whenever the dialog changes from the text before, so the texts of
        // one dialog must come one after another in the list to share a single heading.
        if (t.kind == zup::kTextKindDialog && t.context != dialog) {
            dialog = t.context;
            std::printf("\n; Dialog %s; its scale in percent, horizontal*vertical:\n; %s=\"100*100\"\n",
                        dialog.c_str(), zup::translation_key(zup::kTextKindDialog, dialog, "").c_str());
        }
        // The strings have no groups of their own, so their heading is printed once, before the
        // first of them.
        if (t.kind == zup::kTextKindString && !strings_started) {
            strings_started = true;
            std::printf("\n; Strings\n");
        }
        std::printf("%s=\"%s\"\n", zup::translation_key(t.kind, t.context, t.text).c_str(),
                    zup::escape_table_text(t.text).c_str());
    }
    return 0;
}

// The outermost folder made for DEST (empty: none, or all of it was there).
std::string g_made_folder;

void make_destination(const zup::ExtractOptions& options) {
    g_made_folder = zup::first_missing_folder(options.dest_path);
    zup::create_path(options.dest_path, options.dest_path_wide, false);
}

// A failed run leaves no folder of its own behind for DEST with nothing but folders in it.
void remove_made_destination() {
    if (!g_made_folder.empty()) zup::remove_empty_folders(g_made_folder);
    g_made_folder.clear();
}

// The stub's terminal front end; a test run says "Testing" where extraction says "Extracting".
class ToolFrontend : public zup::TerminalFrontend {
public:
    ToolFrontend(zup::RunState& state, bool testing) : TerminalFrontend(state), testing_(testing) {}

    // A run ended by a fatal error (Ctrl-C among them) ends here.
    void run_ended(int exit_code) override {
        TerminalFrontend::run_ended(exit_code);
        if (exit_code != 0) remove_made_destination();
    }

protected:
    // Recognises the extraction message by its beginning, which is the message formatted with an
    // empty name, and swaps only that part. If it is "Extracting ", the line "Extracting a.txt"
    // becomes "Testing a.txt". Error lines pass unchanged.
    void show_line(const std::string& text, bool error) override {
        const std::string extracting = zup::format_text(zup::kTextExtracting, "");
        // The check for an empty prefix matters: every text starts with the empty string, so
        // without it each line would get "Testing " put in front.
        if (testing_ && !error && !extracting.empty() && text.rfind(extracting, 0) == 0)
            TerminalFrontend::show_line("Testing " + text.substr(extracting.size()), error);
        else
            TerminalFrontend::show_line(text, error);
    }

    // A password given or typed is used as it is: each file's CRC tells whether it was right.
    bool checks_password_first() const override { return false; }

private:
    bool testing_;
};

}  // namespace

int main(int argc, char** argv) {
    zup::platform::set_process_args(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "keys") {
        if (argc != 3) usage_error("keys takes a stub");
        return print_keys(argv[2]);
    }
    Args args;
    parse_args(argc, argv, args);

    zup::RunState& state = zup::run_state();
    state.module_path = args.archive;
    ToolFrontend frontend(state, args.command == 't');
    zup::set_frontend(&frontend);
    zup::init_dbcs_table();
    zup::reset_exit_code();

    zup::ExtractOptions options;
    options.keep_alive = zup::check_cancel_and_pump;
    options.command = args.command == 'x' ? 'X' : 'T';
    options.masks.push_back("*");
    options.archive_names.emplace_back(args.archive, std::u16string());
    options.overwrite_mode = args.overwrite_mode;
    options.report_unknown_format = true;
    if (args.has_password) {
        // The one copy of the password: the front end's, which the options point to.
        state.password = std::move(args.password);
        options.password = &state.password;
    }
    if (!args.dest.empty()) {
        // Folders are created at each '\', once the archive proves to be one.
        std::string dest = args.dest;
        zup::slashes_to_backslashes(dest);
        if (dest.back() != '\\') dest += '\\';
        options.dest_path = dest;
        options.make_dest = make_destination;
    }

    int code;
    if (args.command == 'l') {
        std::fputs(zup::visible_text(zup::archive_listing(args.archive, options)).c_str(), stdout);
        code = zup::exit_code();
        print_version_info(args.archive);
    } else {
        state.extracting = true;
        zup::Extractor extractor(options);
        extractor.extract_all();
        state.extracting = false;
        // The last file's line and the end of the progress line.
        frontend.install_finished(zup::exit_code() == 0 && state.run_status == zup::RunStatus::running);
        if (zup::exit_code() == 0 && state.run_status != zup::RunStatus::running) zup::set_exit_code(zup::kExitUserBreak);
        // Started from a later volume of a set: what began before it is missing, and the run
        // says so rather than end as a success.
        if (!extractor.begun_before().empty()) {
            std::string name = extractor.begun_before();
            std::replace(name.begin(), name.end(), '\\', '/');
            frontend.add_line(name + " begins in an earlier volume: start from the first volume of the set", true);
            if (zup::exit_code() == 0) zup::set_exit_code(zup::kExitWarning);
        }
        code = zup::exit_code();
        // A failed run (a wrong password, every file damaged, a cancel) leaves no destination of
        // its own behind with nothing in it.
        if (code != 0) remove_made_destination();
        if (args.command == 't' && code == 0) std::printf("All OK: %u files\n", extractor.files_done());
    }
    zup::wipe_password(state);
    zup::set_frontend(nullptr);
    return code;
}
