#include "shell/stub_options.h"

#include "extract/extract.h"
#include "extract/listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "support/charset.h"
#include "support/errors.h"

namespace zup {

namespace {

// -s, -q (either case, '/' for '-' as well) and -log=FILE, the switches the run itself knows.
bool take_switch(const std::string& word, StubOptions& options) {
    const bool dash = !word.empty() && (word[0] == '-' || word[0] == '/');
    // Setting bit 0x20 turns an upper case ASCII letter into lower case: 'S' is 0x53 and becomes
    // 0x73, 's'. The size test keeps longer words such as "-setup" out.
    if (dash && word.size() == 2 && (word[1] | 0x20) == 's') {
        options.silent = true;
    } else if (dash && word.size() == 2 && (word[1] | 0x20) == 'q') {
        // Quiet includes silent, so code that tests only silent also covers -q.
        options.silent = true;
        options.quiet = true;
    } else if (dash && word.size() > 5 && compare_nocase(word.substr(1, 3), "log") == 0 && word[4] == '=') {
        // "-log=" is five characters, so the name starts at index 5. Without a name the word is no
        // switch and begins the tail.
        options.log_path = word.substr(5);
    } else {
        return false;
    }
    // The word is kept exactly as typed, case and '/' included, because main puts these words in
    // front of the tail.
    options.switches.push_back(word);
    return true;
}

}  // namespace

// The table is built on the first call and lives until the process ends, so callers may keep
// pointers into it. The lambdas must capture nothing, or they would not convert to the plain
// function pointer in StubOption. An option added here is parsed and shown in the help without
// further changes.
const std::vector<StubOption>& stub_option_table() {
    // One line per option; the parser and the help text both walk this table.
    static const std::vector<StubOption> table = {
        {"-h|--help", "", [](StubOptions& o, const std::string&) { o.help = true; }, "show this text and exit"},
        {"--version", "", [](StubOptions& o, const std::string&) { o.version = true; }, "show the version and exit"},
        {"--list", "", [](StubOptions& o, const std::string&) { o.list = true; },
         "list what it holds (names, sizes, times, attributes, the setup script); nothing is written"},
        {"--check", "", [](StubOptions& o, const std::string&) { o.check = true; },
         "decode every file and check its CRC; nothing is written"},
        {"--no-check", "", [](StubOptions& o, const std::string&) { o.no_check = true; },
         "skip the check of the whole archive that comes before anything is written"},
        {"--target|-d", "DIR", [](StubOptions& o, const std::string& v) { o.target = v; },
         "install into DIR (over Path and SavePath); the destination is not asked for. -d as the "
         "Windows stubs take it, so that one deployment line serves both"},
        {"--accept", "", [](StubOptions& o, const std::string&) { o.accept = true; }, "the license counts as accepted"},
        {"--noexec", "", [](StubOptions& o, const std::string&) { o.noexec = true; },
         "no Presetup or Setup program runs. This is no sandbox: Path, Overwrite, Silent, Delete "
         "(inside the destination), Shortcut and TempMode still act"},
        {"-v|--verbose", "", [](StubOptions& o, const std::string&) { o.verbose = true; },
         "one line per file on a terminal too, instead of the progress line"},
        {"--info", "", [](StubOptions& o, const std::string&) { o.info = true; },
         "what it holds and what its setup script will do, without installing"},
        {"--keep", "", [](StubOptions& o, const std::string&) { o.keep = true; },
         "keep the temporary folder of a TempMode installation"},
        {"--confirm", "", [](StubOptions& o, const std::string&) { o.confirm = true; },
         "ask before the Setup program runs"},
        {"--quiet", "", [](StubOptions& o, const std::string&) {
             // The same as -q, and handed on to the programs as -q.
             o.silent = o.quiet = true;
             o.switches.push_back("-q");
         },
         "the same as -q"},
    };
    return table;
}

namespace {

// Compares word with each whole name between the bars, so "--he" does not match "-h|--help". The
// last name ends at size(), which sets pos to size() + 1 and ends the loop.
bool has_name(const char* names, const std::string& word) {
    const std::string all = names;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t bar = all.find('|', pos);
        if (bar == std::string::npos) bar = all.size();
        if (all.compare(pos, bar - pos, word) == 0) return true;
        pos = bar + 1;
    }
    return false;
}

}  // namespace

// Example: for "setup -q --target /opt x" the loop stops at index 4 and 3 is returned, so the tail
// starts at argv[1 + 3], the x. A "--" is counted among the words taken. When options.error is set
// the count has no use, as main prints the error and exits.
size_t parse_stub_options(const std::vector<std::string>& args, StubOptions& options) {
    const std::vector<StubOption>& table = stub_option_table();
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        // Only a word that starts with "--" is split at '='. "--target=/opt" gives the name
        // "--target", while "-d=/opt" stays whole, matches no name and begins the tail.
        const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        const std::string name = equals == std::string::npos ? a : a.substr(0, equals);
        const StubOption* found = nullptr;
        for (const StubOption& option : table)
            if (has_name(option.names, name)) found = &option;
        if (found != nullptr && found->value[0] != '\0') {
            std::string value;
            if (equals != std::string::npos) {
                value = a.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            // Covers both "--target=" and "--target" as the last word. An empty folder is refused
            // here rather than passed on as if no target had been given.
            if (value.empty()) {
                options.error = name + (std::string(found->value) == "DIR" ? " needs a folder" : " needs a value");
                options.error_code = kExitFatal;
                return i;
            }
            found->apply(options, value);
        } else if (found != nullptr && equals == std::string::npos) {
            // Reached only without '='. A word such as "--list=x" falls through to the unknown
            // option error instead of losing its value silently.
            found->apply(options, std::string());
        } else if (a.rfind("--", 0) == 0) {
            // A mistyped option must not start an installation.
            options.error = "unknown option " + a;
            options.error_code = kExitCommandLine;
            return i;
        } else if (!take_switch(a, options)) {
            // The first word that is no option belongs to the tail, and so does everything after
            // it, even words that look like options.
            break;
        }
    }
    return i - 1;
}

namespace {

// text as lines of at most width columns, every line after the first indented by indent.
std::string hanging(const std::string& text, size_t indent, size_t width) {
    // Leading spaces of text are kept as the indent of the first line, and a blank text gives just
    // a line break.
    std::string out;
    size_t pos = text.find_first_not_of(' ');
    if (pos == std::string::npos) return "\n";
    std::string line(pos, ' ');
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        // A line that holds only its indent is never broken, so a word longer than width gets a
        // line of its own and runs over instead of looping.
        if (line.find_first_not_of(' ') != std::string::npos && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = std::string(indent, ' ');
        } else if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) {
            line += ' ';
        }
        line += word;
        // Of several spaces in a row, each further one gives an empty word that still adds a
        // space. This keeps the padding that lines up the help column.
        pos = end + 1;
    }
    return out + line + "\n";
}

}  // namespace

std::string stub_usage_line(const std::string& program, int width) {
    std::string line = "Usage: " + program;
    for (const StubOption& option : stub_option_table()) {
        std::string names = option.names;
        // Only the first name is shown, so "--target|-d" appears as "[--target DIR]".
        if (names.find('|') != std::string::npos) names = names.substr(0, names.find('|'));
        line += " [" + names + (option.value[0] != '\0' ? std::string(" ") + option.value : std::string()) + "]";
    }
    line += " [-s | -q] [-log=FILE] [ARGUMENTS...]";
    // A width below 40, zero and negative values included, counts as 80. One column stays free, so
    // 80 gives lines of at most 79. The indent 7 is the length of "Usage: ".
    return hanging(line, 7, static_cast<size_t>(width < 40 ? 80 : width) - 1);
}

std::string stub_usage(const std::string& program, int width) {
    const size_t w = static_cast<size_t>(width < 40 ? 80 : width) - 1;
    std::string text = stub_usage_line(program, width);
    text += hanging("Installs the files this self-extractor carries, as its setup script says.", 0, w) + "\n";
    const auto entry = [&](std::string names, const std::string& help) {
        for (size_t bar; (bar = names.find('|')) != std::string::npos;) names.replace(bar, 1, ", ");
        // Two spaces, 14 columns of names and one space put the help text at column 17, the indent
        // given to hanging. Longer names such as "--target, -d DIR" are not cut and only push
        // their own first line to the right.
        if (names.size() < 14) names.resize(14, ' ');
        text += hanging("  " + names + " " + help, 17, w);
    };
    for (const StubOption& option : stub_option_table())
        entry(option.names + (option.value[0] != '\0' ? std::string(" ") + option.value : std::string()), option.help);
    entry("-s", "silent: no start text, license or destination question, the default destination (or "
                "--target); a question the run cannot do without (password, replace, next volume) is "
                "still asked");
    entry("-q", "as -s, and nothing waits for a person: such a question ends the run (exit 255) saying "
                "what needed an answer; only errors and the closing line are printed");
    entry("-log=FILE", "every message line is written to FILE too");
    text += "\n";
    text += hanging("All options count only at the front of the command line, in any order; \"--\" ends "
                    "them. From the first word that is none of them on, the command line is handed "
                    "unchanged to the Presetup and Setup programs of the script, after the -s, -q and "
                    "-log=FILE given.", 0, w);
    text += "\n";
    text += hanging("Environment: NO_COLOR or TERM=dumb turn colour off.", 0, w);
    text += "\n";
    text += hanging("Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data or wrong password, 5 "
                    "write error, 6 open error, 7 command line error, 8 out of memory, 9 create error, "
                    "255 cancelled.", 0, w);
    return text;
}

void run_inspection(ShellFrontend& frontend, bool list) {
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();
    reset_exit_code();
    state.module_path = platform::module_path();
    if (list) {
        ExtractOptions options;
        platform::write_stdout(visible_text(archive_listing(state.module_path, options, platform::terminal_width(), true)));
    } else {
        state.testing = true;
        state.extracting = true;
        const unsigned files = test_archive(state.module_path);
        state.extracting = false;
        frontend.install_finished(exit_code() == 0 && state.run_status == RunStatus::running);
        if (exit_code() == 0 && state.run_status != RunStatus::running) set_exit_code(kExitUserBreak);
        if (exit_code() == 0) platform::write_stdout("All OK: " + std::to_string(files) + " files\n");
    }
    wipe_password(state);
    set_frontend(nullptr);
    platform::exit_process(exit_code());
}

}  // namespace zup
