#include "shell/command_line.h"

#include <algorithm>

namespace zup {

namespace {
constexpr size_t kMaxTail = 1023;

bool letter_switch(const std::string& tail, size_t i, char lower) {
    if (i + 1 >= tail.size() || (tail[i + 1] | 0x20) != lower) return false;
    return i + 2 == tail.size() || tail[i + 2] == ' ';
}

bool log_switch(const std::string& tail, size_t i) {
    if (i + 5 > tail.size()) return false;
    for (size_t k = 0; k < 3; ++k)
        if ((tail[i + 1 + k] | 0x20) != "log"[k]) return false;
    return tail[i + 4] == '=';
}
// Takes the destination switches out of the tail: /D=PATH, which runs to the end of the line, and
// -d PATH (or /d PATH). Both start at the front of the tail or after a space, outside quotes; the
// last one given wins. The space in front of the switch leaves the tail with it.
void take_destination(std::string& tail, std::string& destination) {
    int quotes = 0;
    size_t i = 0;
    while (i < tail.size()) {
        const size_t at = i++;
        if (tail[at] == '"') ++quotes;
        if (quotes % 2 != 0 || (tail[at] != '-' && tail[at] != '/') || (at > 0 && tail[at - 1] != ' ')) continue;
        if (at + 1 >= tail.size() || (tail[at + 1] | 0x20) != 'd') continue;
        const size_t cut = at > 0 ? at - 1 : at;
        if (tail[at] == '/' && at + 2 < tail.size() && tail[at + 2] == '=') {
            std::string value = tail.substr(at + 3);
            value.erase(value.find_last_not_of(' ') + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            destination = value;
            tail.erase(cut);
            return;
        }
        if (at + 2 >= tail.size() || tail[at + 2] != ' ') continue;
        size_t k = at + 2;
        while (k < tail.size() && tail[k] == ' ') ++k;
        if (k == tail.size()) continue;
        std::string value;
        bool quoted = false;
        for (; k < tail.size() && (quoted || tail[k] != ' '); ++k) {
            if (tail[k] == '"')
                quoted = !quoted;
            else
                value += tail[k];
        }
        destination = value;
        tail.erase(cut, k - cut);
        i = cut;
    }
}

bool help_word(const std::string& tail) {
    const size_t start = tail.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    const size_t end = tail.find(' ', start);
    const std::string word = tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return word == "--help" || word == "/?";
}
}  // namespace

CommandLine parse_command_line(const std::string& line, bool destination_switch) {
    CommandLine result;
    size_t p = 0;
    if (!line.empty() && line[0] == '"') {
        p = line.find('"', 1);
        // An unterminated quoted program path leaves no tail.
        if (p == std::string::npos) return result;
    }
    const size_t start = line.find_first_of(" /", p);
    if (start == std::string::npos) return result;
    result.tail = line.substr(start);
    if (destination_switch) take_destination(result.tail, result.destination);
    result.help = help_word(result.tail);
    result.tail.resize(std::min(result.tail.size(), kMaxTail));

    const std::string& tail = result.tail;
    int quotes = 0;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '"') ++quotes;
        if (quotes % 2 != 0) continue;
        const bool dash = tail[i] == '-' && (i == 0 || tail[i - 1] == ' ');
        if (!dash && tail[i] != '/') continue;
        if (letter_switch(tail, i, 's')) {
            result.silent = true;
        } else if (letter_switch(tail, i, 'q')) {
            result.silent = true;
            result.quiet = true;
        } else if (log_switch(tail, i)) {
            // The name runs to the next space outside quotes; the quotes are dropped.
            std::string name;
            bool quoted = false;
            size_t k = i + 5;
            for (; k < tail.size() && (quoted || tail[k] != ' '); ++k) {
                if (tail[k] == '"') {
                    quoted = !quoted;
                    ++quotes;
                } else {
                    name += tail[k];
                }
            }
            result.log_path = name;
            i = k - 1;
        }
    }
    if (tail.find_first_not_of(' ') == std::string::npos) result.tail.clear();
    return result;
}

}  // namespace zup
