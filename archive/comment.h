#pragma once
#include <string>

namespace zup {

// Opens the file as an archive and reads its comment into text (empty when there is none);
// problems become message lines.
void read_archive_comment(const std::string& archive_path, std::string& text);

}  // namespace zup
