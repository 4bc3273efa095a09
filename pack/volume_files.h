// The files a set of volumes is written to.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zup {

// The file names of the volumes: the first is output itself, except that new numbering gives it
// a ".part1" before the extension when its name has no volume number. Each later name follows
// from the one before as the extractor derives it.
std::vector<std::string> volume_file_names(const std::string& output, size_t count, bool old_names);

}  // namespace zup
