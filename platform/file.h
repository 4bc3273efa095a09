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
// Creates or truncates.
FileHandle create_file(const std::string& name, const std::u16string& wide_name);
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
bool remove_file(const std::string& name, const std::u16string& wide_name);

}  // namespace zup::platform
