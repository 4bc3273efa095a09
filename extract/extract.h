#pragma once
#include <string>

namespace zup {

// Extracts every entry of the archive in the given file (with its further volumes) into the
// current directory.
void extract_archive(const std::string& archive_path);
// Decodes every entry and checks its CRC without writing anything; the count of entries done.
unsigned test_archive(const std::string& archive_path);

}  // namespace zup
