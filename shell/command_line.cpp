#include "shell/command_line.h"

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
}  // namespace

CommandLine parse_command_line(const std::string& line) {
    CommandLine result;
    size_t p = 0;
    if (!line.empty() && line[0] == '"') {
        p = line.find('"', 1);
        // An unterminated quoted program path leaves no tail.
        if (p == std::string::npos) return result;
    }
    const size_t start = line.find_first_of(" /", p);
    if (start == std::string::npos) return result;
    result.tail = line.substr(start, kMaxTail);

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
