#include "shell/stub_extra_options.h"

#include "extract/comment.h"
#include "extract/extract.h"
#include "extract/listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "script/setup_script.h"
#include "support/charset.h"
#include "support/errors.h"

namespace zup {

namespace {

// The last line of the listing that counts the files: "SIZE PACKED RATIO N files".
std::string listing_totals(const std::string& listing) {
    // end is one past the last character of the line under test, so each pass steps back one line.
    // A line break at the very end only gives one empty line first.
    size_t end = listing.size();
    while (end > 0) {
        const size_t start = listing.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string line = listing.substr(from, end - from);
        // The size test comes first because size() - 6 would wrap around on a shorter line and
        // compare would throw.
        if (line.size() > 6 && line.compare(line.size() - 6, 6, " files") == 0) return line;
        if (start == std::string::npos) break;
        end = start;
    }
    // An empty result makes run_info leave out the Contents line.
    return std::string();
}

std::string words_of_totals(const std::string& totals) {
    // Fields: size, packed, ratio, count, "files".
    std::string fields[5];
    size_t at = 0;
    for (std::string& field : fields) {
        at = totals.find_first_not_of(' ', at);
        if (at == std::string::npos) return totals;
        const size_t end = totals.find(' ', at);
        field = totals.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
    }
    return fields[3] + (fields[3] == "1" ? " file, " : " files, ") + fields[0] + " bytes (" + fields[1] + " bytes packed)";
}

}  // namespace

bool take_extra_stub_option(const std::string& word, StubOptions& options) {
    if (word == "--info") {
        options.info = true;
    } else if (word == "--keep") {
        options.keep = true;
    } else if (word == "--confirm") {
        options.confirm = true;
    } else if (word == "--quiet") {
        // The same as -q, and handed on to the programs as -q.
        options.silent = true;
        options.quiet = true;
        options.switches.push_back("-q");
    } else {
        return false;
    }
    return true;
}

namespace {

// What each command does, in words; the value follows the text after a colon.
struct Described {
    const char* name;
    const char* text;
    bool value;
};
// The order of the rows does not matter, as the report follows the order of the script. A command
// without a row here leaves no line in it.
constexpr Described kDescribed[] = {
    {"Title", "Title: ", true},
    {"Text", "Shows a text before installing", false},
    {"License", "Asks to accept a license: ", true},
    {"Path", "Destination (a relative one under the program files folder): ", true},
    {"SavePath", "Remembers the destination for the next installation", false},
    {"Silent", "Silent: ", true},
    {"Overwrite", "Existing files (1 or nothing: replaced, 2: kept, 0: asked about): ", true},
    {"TempMode", "Installs into a temporary folder, removed at the end", false},
    {"Presetup", "Runs before extracting: ", true},
    {"Delete", "Deletes in the destination: ", true},
    {"Shortcut", "Shortcut (where, target, folder, description, name, icon): ", true},
    {"Uninstall", "Leaves an uninstaller: ", true},
    {"Setup", "Runs after installing: ", true},
};

}  // namespace

std::string describe_script(std::string_view script) {
    script = script.substr(0, script.find('\0'));
    std::string out;
    ScriptLine line;
    for (size_t pos = 0; (pos = read_script_line(script, pos, line, true)) != std::string_view::npos;) {
        for (const Described& d : kDescribed) {
            if (compare_nocase(line.name, d.name) != 0) continue;
            out += "  ";
            out += d.text;
            if (d.value) out += visible_text(line.value);
            out += '\n';
        }
    }
    return out;
}

std::string describe_version(const VersionStrings& strings) {
    if (strings.empty()) return std::string();
    std::string out = "Version information (the file's properties):\n";
    for (const auto& [key, value] : strings) {
        // The values in one column, as zup l shows them.
        std::string name = "  " + visible_text(key) + ":";
        while (name.size() < 19) name += ' ';
        out += name + " " + visible_text(value) + "\n";
    }
    return out;
}

std::string installer_info(const std::string& module_path) {
    ExtractOptions options;
    const std::string totals = listing_totals(archive_listing(module_path, options));
    std::string script;
    read_archive_comment(module_path, script);
    std::string out = "Self-extractor: " + visible_text(module_path) + "\n";
    VersionStrings version;
    if (platform::own_version_strings(version)) out += describe_version(version);
    if (!totals.empty()) out += "Contents: " + words_of_totals(totals) + "\n";
    if (script.empty() || script[0] == '\0') {
        out += "No setup script: the files go into the folder it asks for.\n";
    } else {
        out += "Setup script:\n" + describe_script(script);
    }
    return out;
}

void run_info(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();
    reset_exit_code();
    state.module_path = platform::module_path();
    platform::write_stdout(installer_info(state.module_path));
    wipe_password(state);
    set_frontend(nullptr);
    platform::exit_process(exit_code());
}

}  // namespace zup
