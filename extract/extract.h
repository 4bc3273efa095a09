#pragma once
#include <string>

namespace zup {

// Extracts every entry of the archive in the given file (with its further volumes) into the
// destination, the folder the run stands in (its absolute path): the names are the stored ones,
// and on POSIX no link below the destination is followed on their way.
void extract_archive(const std::string& archive_path, const std::string& destination);
// Decodes every entry and checks its CRC without writing anything; the count of entries done.
unsigned test_archive(const std::string& archive_path);

}  // namespace zup
