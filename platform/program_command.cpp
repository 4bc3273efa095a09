/*
 * Splits command strings in two ways. split_windows_command cuts off the program and leaves the
 * parameters as one text, while split_posix_command yields separate words for an argument list.
 * Neither reports an error: an unclosed quote simply runs to the end.
 */
#include "platform/setup.h"

namespace zup::platform {

ProgramSplit split_windows_command(const std::string& command) {
    std::string text = command;
    ProgramSplit result;
    const size_t file_start = !text.empty() && text[0] == '"' ? 1 : 0;
    size_t split = std::string::npos;  // where the program ends
    size_t parameters = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) break;
            // The closing quote becomes the space that ends the program: "a b.exe" -x gives file a
            // b.exe, while retry_file keeps the opening quote.
            text[close] = ' ';
            i = close;
        }
        if (text[i] == ' ') {
            split = i;
            parameters = i + 1;
            break;
        }
        // A slash ends the program without a space and stays with the parameters: a.exe/s gives
        // a.exe and /s.
        if (i + 1 < text.size() && text[i + 1] == '/') {
            split = i + 1;
            parameters = i + 1;
            break;
        }
    }
    const size_t end = split == std::string::npos ? text.size() : split;
    result.file = text.substr(file_start, end > file_start ? end - file_start : 0);
    result.retry_file = text.substr(0, end);
    if (parameters != std::string::npos) result.parameters = text.substr(parameters);
    return result;
}

std::vector<std::string> split_posix_command(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    // Quotes group but do not split: a "b c"d gives a and b cd.
    for (const char c : command) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;  // "" is an empty word of its own
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

}  // namespace zup::platform
