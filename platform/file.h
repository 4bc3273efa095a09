// Open files as the operating system has them. Names: the narrow name is in the ANSI code page
// (UTF-8 on POSIX); a non-empty wide name (UTF-16) is used instead where given. Both '\' and '/'
// separate path components.
#pragma once
#include <cstdint>
#include <string>

namespace zup::platform {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

FileHandle open_file(const std::string& name, const std::u16string& wide_name, bool update, bool shared);
// Creates the file as a new entry: whatever non-folder entry has the name already (a symbolic
// link or reparse point included) is removed first, and the new file is never reached through a
// link. On POSIX the folders of a relative name must not be links either (the destination of a
// run is its current folder), and mode gives the file its permission bits (under the umask) from
// the start; Windows takes no mode.
FileHandle create_file(const std::string& name, const std::u16string& wide_name, uint32_t mode = 0666);
// Creates the file only where no entry has the name (kInvalidFile when one has, or where the
// system offers no such call: Windows takes create_file's way). With the checks of create_file,
// the file it returns is a regular file of this run's own.
FileHandle create_new_file(const std::string& name, const std::u16string& wide_name, uint32_t mode);
// On a file create_new_file made with mode: gives it the bits it would have after
// set_attributes(attributes) and, when unix_mode is not 0, set_unix_mode(unix_mode) by name.
// False where the system cannot (the caller then sets them by name).
bool set_new_file_mode(FileHandle file, uint32_t mode, uint32_t attributes, uint32_t unix_mode);
// The -log file: opened for appending, created (owner-only on POSIX) when missing; only a regular
// file reached without a link in its last component (no device, no pipe, no folder).
FileHandle open_log_file(const std::string& name);
// Count read, 0 at the end, -1 on failure.
int32_t read_file(FileHandle file, void* buffer, uint32_t size);
// False on failure; written tells how much got through.
bool write_file(FileHandle file, const void* buffer, uint32_t size, uint32_t* written);
// method: 0 from the start, 1 from the current position, 2 from the end. -1 on failure, else
// the new position.
int64_t seek_file(FileHandle file, int64_t offset, int method);
bool set_end_of_file(FileHandle file);
bool close_file(FileHandle file);
bool is_char_device_or_pipe(FileHandle file);
// Times in 100 ns ticks since 1601 (UTC); null leaves a time as it is.
bool set_file_times(FileHandle file, const uint64_t* creation, const uint64_t* access,
                    const uint64_t* modification);
// Removes the entry itself (a link is not followed), reached as create_file reaches its name.
bool remove_file(const std::string& name, const std::u16string& wide_name);

}  // namespace zup::platform
