#include "extract/ntfs.h"

#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract_options.h"
#include "extract/comment.h"
#include "platform/fs.h"
#include "platform/security.h"
#include "support/charset.h"
#include "support/disk_file.h"
#include "support/errors.h"
#include "support/find.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

// The string table has no text under this id: a descriptor the system refuses shows nothing.
constexpr int kTextSecurityFailed = 996;
// A stream path of this many UTF-16 units or more does not fit a name buffer.
constexpr size_t kStreamPathLimit = 1026;

bool g_privileges_tried = false;
bool g_security_privilege_held = false;

uint16_t u16_at(std::span<const uint8_t> b, size_t pos) { return static_cast<uint16_t>(b[pos] | b[pos + 1] << 8); }
uint32_t u32_at(std::span<const uint8_t> b, size_t pos) {
    return static_cast<uint32_t>(b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | static_cast<uint32_t>(b[pos + 3]) << 24);
}

bool stream_part_ok(std::u16string_view part) {
    if (part.empty() || part.find(u"..") != std::u16string_view::npos) return false;
    for (char16_t c : part) {
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
    }
    return true;
}

}  // namespace

bool is_safe_stream_name(std::u16string_view stream) {
    if (stream.size() < 2 || stream[0] != u':') return false;
    const std::u16string_view rest = stream.substr(1);
    const size_t colon = rest.find(u':');
    if (colon == std::u16string_view::npos) return stream_part_ok(rest);
    return stream_part_ok(rest.substr(0, colon)) && stream_part_ok(rest.substr(colon + 1));
}

bool is_valid_relative_descriptor(std::span<const uint8_t> d) {
    // Self-relative layout: revision (1, = 1), padding (1), control (2, bit 0x8000 self-relative),
    // then the offsets of owner, group, SACL and DACL (4 each; 0 for none).
    constexpr size_t kHeaderSize = 20;
    if (d.size() < kHeaderSize || d[0] != 1 || (u16_at(d, 2) & 0x8000) == 0) return false;
    const auto sid_ok = [&](uint32_t offset) {
        // Revision (1, = 1), sub-authority count (1, at most 15), authority (6), 4 bytes each.
        if (offset == 0) return true;
        if (offset < kHeaderSize || offset > d.size() || d.size() - offset < 8) return false;
        return d[offset] == 1 && d[offset + 1] <= 15 && d.size() - offset >= 8 + 4 * size_t{d[offset + 1]};
    };
    const auto acl_ok = [&](uint32_t offset) {
        // Revision (1), padding (1), size (2) of the whole ACL with its entries, count (2), padding (2).
        if (offset == 0) return true;
        if (offset < kHeaderSize || offset > d.size() || d.size() - offset < 8) return false;
        const uint16_t size = u16_at(d, offset + 2);
        return size >= 8 && size <= d.size() - offset;
    };
    return sid_ok(u32_at(d, 4)) && sid_ok(u32_at(d, 8)) && acl_ok(u32_at(d, 12)) && acl_ok(u32_at(d, 16));
}

void enable_privileges() {
    if (g_privileges_tried) return;
    g_privileges_tried = true;
    g_security_privilege_held = platform::enable_security_privileges();
}

void apply_sub_block(const ExtractOptions& options, ArchiveReader& reader, const std::string& name,
                     const std::u16string& wide_name) {
    const std::string& kind = reader.sub_block().name;
    if (kind == "ACL") {
        if (options.restore_security) apply_security(reader, name, wide_name);
    } else if (kind == "STM") {
        write_stream(reader, name, wide_name);
    }
}

void apply_security(ArchiveReader& reader, const std::string& name, const std::u16string& wide_name) {
    if (!platform::ntfs_extras_supported()) return;
    std::vector<uint8_t> descriptor;
    if (!unpack_sub_data(reader, &descriptor, nullptr)) return;
    enable_privileges();
    // A descriptor whose parts point outside its bytes would have the system read past them.
    const bool valid = is_valid_relative_descriptor(descriptor);
    if (!valid || !platform::set_file_security(name, wide_name, descriptor.data(), descriptor.size(),
                                               g_security_privilege_held)) {
        report_error(kTextSecurityFailed, name);
        set_exit_code(kExitWarning);
    }
}

void write_stream(ArchiveReader& reader, const std::string& name, const std::u16string& wide_name) {
    if (!platform::ntfs_extras_supported()) return;
    std::u16string base = wide_name;
    if (base.empty()) ansi_to_wide(name, base);
    // A one-letter name would be taken for a drive.
    std::u16string path = base.size() == 1 ? u".\\" + base : base;
    const std::vector<uint8_t>& service = reader.sub_block().service_data;
    const size_t count = service.size() / 2;
    if (path.size() + count >= kStreamPathLimit) {
        set_exit_code(kExitCrc);
        return;
    }
    // The stream name is appended to the file's path: a name that is no stream of that file
    // (a path, a drive, the file's own data) is refused and nothing is written.
    const std::u16string stream = le_bytes_to_wide(service, count);
    if (!is_safe_stream_name(stream)) {
        set_exit_code(kExitCrc);
        return;
    }
    path += stream;

    FindData found;
    const bool exists = find_file(name, wide_name, found);
    const bool read_only = exists && (found.attributes & kAttributeReadOnly) != 0;
    if (read_only) set_file_attributes(name, wide_name, found.attributes & ~kAttributeReadOnly);
    std::string narrow;
    wide_to_ansi(path, narrow);
    {
        DiskFile file;
        // A stream left unfinished is deleted with the object.
        if (file.create_or_report(narrow, path) && unpack_sub_data(reader, nullptr, &file)) file.close();
    }
    // Writing the stream must not change the file's times.
    if (exists)
        platform::set_entry_times(name, wide_name, &found.raw_creation, &found.raw_access, &found.raw_modification);
    if (read_only) set_file_attributes(name, wide_name, found.attributes);
}

}  // namespace zup
