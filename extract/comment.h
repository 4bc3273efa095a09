// The archive comment (the setup script) and the unpacking of sub-block data into memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zup {

class ArchiveReader;
class DiskFile;

// Opens the file as an archive and reads its comment into text (ANSI; empty when there is none).
// Problems become message lines; the exit code is reset first.
void read_archive_comment(const std::string& archive_path, std::string& text);
// The comment read by read_archive_comment was damaged (a header or its data failed a check).
bool archive_comment_damaged();
// The file read_archive_comment was given opened and proved to be an archive.
bool archive_found_at_start();

// The comment of an open archive; true when at least one byte was read.
bool get_comment(ArchiveReader& reader, std::vector<uint8_t>& buffer);
// The data of the current "CMT" sub-block as ANSI text; its length.
size_t read_comment_data(ArchiveReader& reader, std::vector<uint8_t>& buffer);
// Unpacks the data of the reader's current sub-block into buffer (filled as the data comes; it
// must give exactly the declared size, at most kMaxSubDataInMemory) or into the open output file.
// The most a sub-block's data may hold when it is read into memory (the comment, a security
// descriptor): 1 MiB.
constexpr int64_t kMaxSubDataInMemory = int64_t{1} << 20;
bool unpack_sub_data(ArchiveReader& reader, std::vector<uint8_t>* buffer, DiskFile* output);

}  // namespace zup
