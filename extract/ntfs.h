// The "ACL" and "STM" sub-blocks that follow an entry packed on NTFS: its security descriptor
// and its alternate data streams, restored on the file just extracted (Windows NT only).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zup {

class ArchiveReader;
struct ExtractOptions;

// The reader's current header is the sub-block; name and wide_name are the file extracted just
// before it.
void apply_sub_block(const ExtractOptions& options, ArchiveReader& reader, const std::string& name,
                     const std::u16string& wide_name);
void apply_security(ArchiveReader& reader, const std::string& name, const std::u16string& wide_name);
void write_stream(ArchiveReader& reader, const std::string& name, const std::u16string& wide_name);
// Enables the privileges once per process; the SACL is set only where the security privilege
// was granted whole.
void enable_privileges();

// A stream name that stays on its file: ":NAME" or ":NAME:TYPE", NAME and TYPE not empty and free
// of path separators, further colons, ".." and control characters. Anything else could name
// another file or the file's own data.
bool is_safe_stream_name(std::u16string_view stream);
// A self-relative security descriptor whose owner, group and ACLs lie inside its bytes.
bool is_valid_relative_descriptor(std::span<const uint8_t> descriptor);

}  // namespace zup
