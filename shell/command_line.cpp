#include "shell/command_line.h"

namespace zup {

namespace {
constexpr size_t kMaxTail = 1023;
}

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
        if (i + 1 >= tail.size() || (tail[i + 1] != 's' && tail[i + 1] != 'S')) continue;
        if (i + 2 == tail.size() || tail[i + 2] == ' ') {
            result.silent = true;
            break;
        }
    }
    if (tail.find_first_not_of(' ') == std::string::npos) result.tail.clear();
    return result;
}

}  // namespace zup
