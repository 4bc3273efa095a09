// The settings one extraction run works with. A self-extractor run fills them one way
// (extract everything with paths into the current folder); the zup tool fills them from its
// command line.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "base/secure_wipe.h"

namespace zup {

struct ExtractOptions {
    ExtractOptions() = default;
    ~ExtractOptions() { wipe(); }
    ExtractOptions(const ExtractOptions&) = delete;
    ExtractOptions& operator=(const ExtractOptions&) = delete;

    // 'X' extract with paths, 'T' test (decode and check, write nothing).
    char command = 'X';
    std::vector<std::string> masks;
    // Narrow name and its wide twin (empty when none).
    std::vector<std::pair<std::string, std::u16string>> archive_names;
    // Prefix of every output name; empty: relative to the current directory.
    std::string dest_path;
    std::u16string dest_path_wide;
    // The password for enciphered headers; the header reader may fill it.
    std::string archive_password;
    // 0 ask, 1 overwrite without asking, 2 never overwrite.
    int overwrite_mode = 0;
    bool restore_security = true;
    // A file that fails its CRC check is deleted unless this is set.
    bool keep_broken = false;

    void wipe() {
        secure_wipe(archive_password.data(), archive_password.size());
        archive_password.clear();
    }
};

}  // namespace zup
