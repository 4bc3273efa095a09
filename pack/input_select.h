// Which inputs zup-pack takes and how their metadata is fixed: exclude patterns matched against
// stored names, list files of inputs or patterns, and the time given by --mtime or
// SOURCE_DATE_EPOCH.
//
// Patterns: '*' any run of characters within one name component, '?' one character, [abc],
// [a-z] and [!a-z] one character of a set, "**" any run across components ("**/" also none).
// '/' and '\' both separate components. A pattern without a separator matches the last
// component at any depth (*.o); one with a separator matches the whole stored name from the
// top (build/*.tmp; a leading separator is dropped). A trailing separator matches folders only.
// An excluded folder is not walked: nothing below it is stored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zup {

// Whether the stored name (UTF-8, '\' between components) of a file or folder matches pattern.
bool exclude_pattern_matches(const std::string& pattern, const std::string& stored_name, bool directory);

// Reads one entry a line from path ("-": standard input), LF or CR LF, a UTF-8 byte order mark
// dropped, empty lines skipped; with comments, lines starting with '#' skipped too. False with
// error when the file cannot be read.
bool read_list_file(const std::string& path, bool comments, std::vector<std::string>& lines, std::string& error);

// A time for --mtime or SOURCE_DATE_EPOCH as UTC ticks (100 ns since 1601): "@SECONDS" or
// SECONDS since 1970, "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (also with 'T', a trailing 'Z'
// allowed), all UTC. False for anything else.
bool parse_fixed_time(const std::string& text, uint64_t& ticks);

}  // namespace zup
