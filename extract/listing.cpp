#include "extract/listing.h"

#include <vector>

#include "archive/archive_reader.h"
#include "extract/comment.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

// The columns are padded by hand: a printf would bring the C library's whole formatter into the
// Windows stubs, which list too (some 20 KB there). Widths: negative pads on the right.
void put(std::string& out, const std::string& text, int width) {
    // Text longer than the width is kept whole and pushes the rest of the line to the right. For
    // example, "42" becomes "   42" with width 5 and "42   " with width -5.
    const size_t pad = static_cast<size_t>(width < 0 ? -width : width);
    if (width < 0) out += text;
    if (text.size() < pad) out.append(pad - text.size(), ' ');
    if (width > 0) out += text;
}

// Digits of value, at least width of them (zeros in front).
std::string digits(uint64_t value, size_t width = 1) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string hex8(uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
    return text;
}

// How rows are laid out: the terminal's width (0: any) and whether names show '/'.
struct Layout {
    int width = 0;
    bool slashes = false;
};

// One line of the table: size, packed, ratio, time, attributes, CRC, method, flags, then the name.
// 71 columns before the name, so that the header and a short name fit 80; a row that would be
// wider than the terminal has its name on a line of its own.
void row(std::string& out, const std::string (&fields)[8], std::string name, const Layout& layout = Layout()) {
    static const int kWidths[8] = {10, 10, 5, -16, -9, -8, -2, -3};
    std::string line;
    for (int i = 0; i < 8; ++i) {
        put(line, fields[i], kWidths[i]);
        line += ' ';
    }
    if (layout.slashes)
        for (char& c : name)
            if (c == '\\') c = '/';
    // Counts characters, not bytes: UTF-8 continuation bytes (binary 10xxxxxx) are skipped, since
    // they take no column of their own.
    size_t columns = line.size();
    for (const char c : name)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    // A row that would exactly fill the width moves its name too: at width 80, after the 71
    // columns of fields, a name of 8 characters stays and one of 9 goes to the next line.
    if (layout.width > 0 && columns >= static_cast<size_t>(layout.width)) line += "\n    ";
    out += line + name + '\n';
}

// The Unicode name is preferred; when the entry has none or it cannot be converted, the OEM name
// is used instead.
std::string display_name(const FileBlock& block) {
    if ((block.head.flags & kFileUnicodeName) != 0 && !block.wide_name.empty()) {
        std::string ansi;
        if (wide_to_ansi(block.wide_name, ansi, block.wide_name.size() * 4 + 1)) return ansi;
    }
    return oem_to_ansi(block.name);
}

std::string attribute_text(const FileBlock& block) {
    if (unix_like_host(block.host_os)) {
        // Unix entries keep st_mode: the permission bits as ls shows them.
        std::string a = "rwxrwxrwx";
        for (int bit = 0; bit < 9; ++bit)
            if ((block.file_attr & (0400u >> bit)) == 0) a[static_cast<size_t>(bit)] = '-';
        return a;
    }
    std::string a = ".....";
    if (block.is_directory() || (block.file_attr & kAttributeDirectory) != 0) a[0] = 'D';
    if ((block.file_attr & kAttributeReadOnly) != 0) a[1] = 'R';
    if ((block.file_attr & kAttributeHidden) != 0) a[2] = 'H';
    if ((block.file_attr & kAttributeSystem) != 0) a[3] = 'S';
    if ((block.file_attr & kAttributeArchive) != 0) a[4] = 'A';
    return a;
}

// What a row needs, copied out of the block because the reader is gone by the time the table is
// printed. For a file split over volumes, packed adds up its pieces while size stays as its first
// header gave it.
struct Listed {
    std::string name;
    uint64_t size = 0;
    uint64_t packed = 0;
    ArchiveTime time;
    std::string attributes;
    uint32_t crc = 0;
    int method = 0;
    bool directory = false;
    bool encrypted = false;
    bool solid = false;
    bool split = false;
};

void print_entries(std::string& out, const std::vector<Listed>& entries, const Layout& layout) {
    row(out, {"Size", "Packed", "Ratio", "Modified", "Attr", "CRC", "M", "Flg"}, "Name");
    uint64_t size = 0, packed = 0;
    size_t files = 0;
    for (const Listed& e : entries) {
        // Folders and empty files keep the dashes, which also avoids a division by zero. The
        // percentage is cut, not rounded: 2 of 3 bytes gives 66%, and it passes 100 when the
        // packed data is larger than the file.
        std::string ratio = "   --";
        if (!e.directory && e.size != 0) {
            ratio.clear();
            put(ratio, digits(e.packed * 100 / e.size), 4);
            ratio += '%';
        }
        std::string when;
        if (e.time.year != 0)
            when = digits(e.time.year, 4) + '-' + digits(e.time.month, 2) + '-' + digits(e.time.day, 2) + ' ' +
                   digits(e.time.hour, 2) + ':' + digits(e.time.minute, 2);
        std::string flags;
        flags += e.encrypted ? '*' : '.';
        flags += e.solid ? 'S' : '.';
        flags += e.split ? '+' : '.';
        // Method values 0x30 to 0x35 show as m0 to m5, so 0x33 is m3; a value outside that range
        // shows as m9.
        if (e.directory)
            row(out, {"<folder>", "", ratio, when, e.attributes, "", "", flags}, e.name, layout);
        else
            row(out, {digits(e.size), digits(e.packed), ratio, when, e.attributes, hex8(e.crc),
                      "m" + digits(e.method >= 0x30 && e.method <= 0x35 ? e.method - 0x30 : 9), flags},
                e.name, layout);
        if (!e.directory) {
            ++files;
            size += e.size;
            packed += e.packed;
        }
    }
    put(out, digits(size), 10);
    out += ' ';
    put(out, digits(packed), 10);
    out += ' ';
    put(out, size == 0 ? "   --" : digits(packed * 100 / size) + "%", 5);
    out += " " + digits(files) + " files\n";
}

}  // namespace

// Walks the headers of every volume of the set.
std::string archive_listing(const std::string& archive, ExtractOptions& options, int width, bool slashes) {
    Layout layout;
    layout.width = width;
    layout.slashes = slashes;
    std::string out;
    std::vector<Listed> entries;
    std::string name = archive;
    bool first = true;
    for (;;) {
        ArchiveReader reader(&options);
        // A first file that cannot be read as an archive has no table to show.
        if (!reader.open_or_report(name)) {
            set_exit_code(first ? kExitOpen : kExitWarning);
            if (first) return out;
            report_error(kTextVolumeAbsent);
            break;
        }
        if (!reader.is_archive(true)) {
            report_error(kTextUnknownFormat);
            set_exit_code(first ? kExitFatal : kExitWarning);
            if (first) return out;
            break;
        }
        const uint16_t main_flags = reader.main_block().head.flags;
        if (first) {
            out += "Archive: " + name + "\n";
            std::string details;
            if (reader.sfx_offset() != 0) details += "self-extractor (stub of " + std::to_string(reader.sfx_offset()) + " bytes), ";
            if ((main_flags & kMainSolid) != 0) details += "solid, ";
            if ((main_flags & kMainVolume) != 0) details += "volume set, ";
            if ((main_flags & kMainEncryptedHeaders) != 0) details += "enciphered headers, ";
            if (!details.empty()) out += "  " + details.substr(0, details.size() - 2) + "\n";
            std::vector<uint8_t> comment;
            if (get_comment(reader, comment)) {
                out += "Comment:\n";
                std::string text(comment.begin(), comment.end());
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == 0)) text.pop_back();
                size_t start = 0;
                while (start <= text.size()) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    std::string line = text.substr(start, end - start);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    out += "  | " + line + "\n";
                    start = end + 1;
                }
            }
            out += "\n";
        } else {
            out += "Volume: " + name + "\n";
        }
        first = false;
        bool next_volume = false;
        while (reader.read_header() > 0) {
            if (reader.header_type() == kBlockFile) {
                const FileBlock& b = reader.file_block();
                if ((b.head.flags & kFileSplitBefore) != 0 && !entries.empty()) {
                    entries.back().packed += b.full_pack_size;
                    entries.back().crc = b.file_crc;
                    entries.back().split = true;
                } else {
                    Listed e;
                    e.name = display_name(b);
                    e.size = b.full_unp_size;
                    e.packed = b.full_pack_size;
                    e.time = b.modification;
                    e.attributes = attribute_text(b);
                    e.crc = b.file_crc;
                    e.method = b.method;
                    e.directory = b.is_directory();
                    e.encrypted = (b.head.flags & kFileEncrypted) != 0;
                    e.solid = (b.head.flags & kFileSolid) != 0;
                    e.split = (b.head.flags & kFileSplitAfter) != 0;
                    entries.push_back(e);
                }
            } else if (reader.header_type() == kBlockEnd) {
                next_volume = (reader.end_block().head.flags & kEndNextVolume) != 0;
                break;
            }
            reader.seek_to_next();
        }
        if (!reader.is_open() || !next_volume) break;
        next_volume_name(name, (main_flags & kMainNewNumbering) == 0);
    }
    print_entries(out, entries, layout);
    return out;
}

}  // namespace zup
