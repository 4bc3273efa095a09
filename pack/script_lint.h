// zup-pack's check of a setup script before it goes into a self-extractor. The stubs take every
// line they do not know as a comment, so a mistyped command is silently ignored there; this reads
// the script as the stubs will and says which lines will not do what they seem to.
#pragma once
#include <string>
#include <vector>

namespace zup {

struct LintMessage {
    size_t line;  // from 1
    std::string text;
};

// The warnings for a script (the UTF-8 text of the --comment file), in line order.
std::vector<LintMessage> lint_script(const std::string& text);

}  // namespace zup
