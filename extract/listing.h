// The listing of an archive, a self-extractor or a volume set: the comment, then per entry size,
// packed size, ratio, time, attributes, CRC, method, flags and name, and the totals. zup l and
// the Linux stub's --list print it.
#pragma once
#include <string>

#include "archive/extract_options.h"

namespace zup {

// The listing text; problems (a missing file or volume, an unknown format) go to the front end
// as error lines with their exit codes. With a width, a row that would be wider has its name on
// a line of its own; with slashes, names show '/' between folders.
std::string archive_listing(const std::string& archive, ExtractOptions& options, int width = 0,
                            bool slashes = false);

}  // namespace zup
