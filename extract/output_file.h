// Making room for an entry on disk: the output file with the overwrite rules, and the folder of a
// directory entry.
#pragma once
#include <cstdint>
#include <string>

namespace zup {

class DiskFile;
struct ArchiveTime;

// Creates the output file (or, without one, clears the way for a folder). A name that exists is
// first checked for a short-name clash, then handled by overwrite_mode: 0 ask, 1 overwrite, 2
// keep. A rename answer rewrites name (and empties wide_name). declined tells that the existing
// file was kept on purpose. Cancel at the question ends the run.
bool create_output(DiskFile* output, std::string& name, std::u16string& wide_name, uint32_t file_time,
                   int64_t unpacked_size, bool& declined, int overwrite_mode, uint32_t unix_mode = 0666);

// An existing entry that answers to the wanted name only through its 8.3 alias gives the alias
// away (it is renamed and back), so that creating the file does not hit an unrelated file.
bool resolve_short_name_clash(const std::string& name, const std::u16string& wide_name);

// Creates the folder of a directory entry and sets its attributes and time; "Cannot create
// folder %s" and code 9 when it cannot.
bool make_directory_entry(std::string& name, std::u16string& wide_name, uint32_t attributes,
                          const ArchiveTime& modification, int overwrite_mode, uint32_t unix_mode = 0777);

}  // namespace zup
