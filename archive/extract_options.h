// The settings one extraction run works with. A self-extractor run fills them one way
// (extract everything with paths into the destination it stands in); the zup tool fills them
// from its command line.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "base/secret.h"

namespace zup {

struct ExtractOptions {
    ExtractOptions() = default;
    ExtractOptions(const ExtractOptions&) = delete;
    ExtractOptions& operator=(const ExtractOptions&) = delete;

    // 'X' extract with paths, 'T' test (decode and check, write nothing).
    char command = 'X';
    std::vector<std::string> masks;
    // Narrow name and its wide twin (empty when none).
    std::vector<std::pair<std::string, std::u16string>> archive_names;
    // The destination folder (ending in a separator where the names start with it); empty: the
    // current folder. On POSIX no link below it is followed on the way to an output name.
    std::string dest_path;
    std::u16string dest_path_wide;
    // The names written and shown start with dest_path (the zup tool). A stub stands in the
    // destination and writes and shows the stored names as they are, resolved beneath dest_path
    // all the same.
    bool dest_path_in_names = true;
    // Makes dest_path (with the parents it lacks), called once the first archive proves to be
    // one (the zup tool): a file that is no archive, or one that cannot be opened, leaves no
    // folder behind. Null: the destination is there (a stub stands in it before it extracts).
    void (*make_dest)(const ExtractOptions& options) = nullptr;
    // The run's password (for enciphered headers and files), held by whoever read it (the front
    // end, a tool's command line); null when none was given. The header reader may fill it from
    // the front end.
    const Secret* password = nullptr;
    // 0 ask, 1 overwrite without asking, 2 never overwrite.
    int overwrite_mode = 0;
    bool restore_security = true;
    // A file that fails its CRC check is deleted unless this is set.
    bool keep_broken = false;
    // A file that is no archive is said so and ends the run as a fatal error (the zup tool). A
    // stub has checked its own file at start-up and keeps the quiet warning.
    bool report_unknown_format = false;
    // The keep-alive step of long header walks (search_block): the extraction layer's cancel
    // check. Nothing is called without one.
    void (*keep_alive)() = nullptr;
};

}  // namespace zup
