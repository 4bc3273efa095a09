/*
 * Reads a setup script line by line and collects numbered warnings about lines that would not do
 * what they seem to. lint_script looks up what stands before '=' in the command list. A known name
 * has its value checked or opens a text block; an unknown one is tried again without its outer
 * blanks, then by edit distance. Just the line number and the open-block state pass from one line
 * to the next.
 */
#include "pack/script_lint.h"

#include <algorithm>
#include <cctype>

#include "script/setup_script.h"

namespace zup {

namespace {

// The command names the stubs know, compared without case.
constexpr const char* kCommands[] = {"Delete",   "Text",    "Title",    "Path",     "Silent",   "Overwrite", "Setup",
                                     "TempMode", "License", "Presetup", "ExtSign",  "Shortcut", "SavePath",
                                     "Uninstall"};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* known_command(const std::string& name) {
    for (const char* command : kCommands)
        if (lower(name) == lower(command)) return command;
    return nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) between two words, without case.
size_t edit_distance(const std::string& a_text, const std::string& b_text) {
    const std::string a = lower(a_text), b = lower(b_text);
    // d[i][j] is the distance between the first i letters of a and the first j of b; row and
    // column 0 stand for the empty word.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost one edit: "Tilte" against "Title" takes d[2][2] + 1 = 1
            // at i = j = 4, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known command a word is a likely slip of: one edit for short words, two for longer ones.
const char* nearest_command(const std::string& word) {
    const size_t limit = word.size() <= 4 ? 1 : 2;
    const char* best = nullptr;
    // Starting one above the limit means a command has to be within it to be taken; on a tie the
    // earlier one in the list stays.
    size_t best_distance = limit + 1;
    for (const char* command : kCommands) {
        const size_t distance = edit_distance(word, command);
        if (distance < best_distance) {
            best = command;
            best_distance = distance;
        }
    }
    return best;
}

bool letters_only(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
}

bool valid_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length, 0 for a stray continuation byte or for F8 and above. C0
        // and C1 are refused since they could encode only values below 0x80, and a sequence cut
        // off by the line's end fails too.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Why no stub can install into a Path value, or empty. Environment variables are not expanded
// here (%NAME% is taken as it is).
std::string unusable_path(const std::string& value) {
    std::string path = value;
    // The quotes are dropped independently, and the second emptiness test matters for a value that
    // is one lone quote. A quote left inside is caught by the character list below.
    if (!path.empty() && path.front() == '"') path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
    if (path.find_first_not_of(' ') == std::string::npos) return "it is empty";
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20) return "it holds a control character";
        if (std::string("<>|*?\"").find(static_cast<char>(c)) != std::string::npos)
            return std::string("'") + static_cast<char>(c) + "' is not allowed in a folder name";
        // A drive letter's colon is the second character; any other colon names no folder.
        if (c == ':' && i != 1) return "':' is not allowed in a folder name";
    }
    return {};
}

}  // namespace

std::vector<LintMessage> lint_script(const std::string& text) {
    std::vector<LintMessage> messages;
    size_t number = 0;
    bool in_block = false;
    for (size_t pos = 0; pos < text.size();) {
        // Lines end at CR LF, LF or a lone CR, as the stubs read them.
        const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string line = text.substr(pos, end - pos);
        pos = end;
        // CR LF counts as one line end, so "a\r\n\r\nb" is three lines; at the end of the text pos
        // stays put and the loop stops.
        if (pos < text.size()) pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
        ++number;
        auto warn = [&](const std::string& message) { messages.push_back({number, message}); };

        if (!valid_utf8(line)) warn("not valid UTF-8: the stubs would read this line in another character set");
        // The lines of a Text or License block are text, not commands to check.
        if (in_block) {
            if (!line.empty() && line[0] == '}') in_block = false;
            continue;
        }
        const size_t equals = line.find('=');
        const bool has_value = equals != std::string::npos;
        const std::string name = line.substr(0, equals);
        const std::string value = has_value ? line.substr(equals + 1) : std::string();
        const char* command = known_command(name);
        if (command != nullptr) {
            const std::string known = command;
            // "Text" alone opens a block while "Text=..." does not; License opens one with or
            // without a value.
            if ((known == "Text" && !has_value) || known == "License") in_block = true;
            if (known == "Shortcut" && split_fields(value)[1].empty())
                warn("Shortcut needs a location and a target: Shortcut=LOCATION,TARGET[,FOLDER,DESCRIPTION,NAME,ICON]");
            if (known == "Path" && has_value) {
                const std::string why = unusable_path(value);
                if (!why.empty()) warn("no stub can install into the Path \"" + value + "\": " + why);
            }
            continue;
        }
        std::string trimmed = name;
        // For a name of blanks alone both searches give npos: the first erase empties the string,
        // and npos + 1 wraps to 0 for the second.
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
        // The exact lookup has already failed, so a hit here means the outer blanks are to blame,
        // as in "Path =C:\Games".
        if (const char* spaced = known_command(trimmed); spaced != nullptr && has_value) {
            warn("\"" + name + "=\" is no command: the stubs compare the whole name, spaces included, and take the line as a comment (write " + spaced + "=)");
            continue;
        }
        // Empty names and those with blanks, digits or punctuation pass without a warning; a
        // single word is compared even without '='.
        if (!letters_only(name)) continue;
        if (const char* nearest = nearest_command(name); nearest != nullptr)
            warn("unknown command \"" + name + "\" (nearest known: " + nearest + "); the stubs take the line as a comment");
    }
    return messages;
}

}  // namespace zup
