#include "extract/listing.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/comment.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/path.h"
#include "support/report.h"

namespace zup {

namespace {

void append(std::string& out, const char* format, ...) {
    char line[8192];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
}

std::string display_name(const FileBlock& block) {
    if ((block.head.flags & kFileUnicodeName) != 0 && !block.wide_name.empty()) {
        std::string ansi;
        if (wide_to_ansi(block.wide_name, ansi, block.wide_name.size() * 4 + 1)) return ansi;
    }
    return oem_to_ansi(block.name);
}

std::string attribute_text(const FileBlock& block) {
    if (block.host_os >= 3 && block.host_os <= 5) {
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

void print_entries(std::string& out, const std::vector<Listed>& entries, int width, bool slashes) {
    // 71 columns before the name: the header and a short name fit 80.
    append(out, "%10s %10s %5s %-16s %-9s %-8s %-2s %-3s %s\n", "Size", "Packed", "Ratio", "Modified", "Attr", "CRC",
                "M", "Flg", "Name");
    uint64_t size = 0, packed = 0;
    size_t files = 0;
    for (const Listed& e : entries) {
        char ratio[16] = "   --";
        if (!e.directory && e.size != 0)
            std::snprintf(ratio, sizeof(ratio), "%4llu%%",
                          static_cast<unsigned long long>(e.packed * 100 / e.size));
        char when[32] = "";
        if (e.time.year != 0)
            std::snprintf(when, sizeof(when), "%04d-%02d-%02d %02d:%02d", e.time.year, e.time.month, e.time.day,
                          e.time.hour, e.time.minute);
        std::string flags;
        flags += e.encrypted ? '*' : '.';
        flags += e.solid ? 'S' : '.';
        flags += e.split ? '+' : '.';
        char method[8];
        std::snprintf(method, sizeof(method), "m%d", e.method >= 0x30 && e.method <= 0x35 ? e.method - 0x30 : 9);
        std::string name = e.name;
        if (slashes)
            for (char& c : name)
                if (c == '\\') c = '/';
        std::string row;
        if (e.directory)
            append(row, "%10s %10s %5s %-16s %-9s %-8s %-2s %-3s ", "<folder>", "", ratio, when, e.attributes.c_str(), "",
                        "", flags.c_str());
        else
            append(row, "%10llu %10llu %5s %-16s %-9s %08X %-2s %-3s ", static_cast<unsigned long long>(e.size),
                        static_cast<unsigned long long>(e.packed), ratio, when, e.attributes.c_str(), e.crc, method,
                        flags.c_str());
        size_t columns = row.size();
        for (const char c : name)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
        // Too wide for the terminal: the name goes on a line of its own, indented.
        if (width > 0 && columns >= static_cast<size_t>(width))
            out += row + "\n    " + name + "\n";
        else
            out += row + name + "\n";
        if (!e.directory) {
            ++files;
            size += e.size;
            packed += e.packed;
        }
    }
    append(out, "%10llu %10llu %5s %llu files\n", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(packed),
                size == 0 ? "   --" : (std::to_string(packed * 100 / size) + "%").c_str(), static_cast<unsigned long long>(files));
}

}  // namespace

// Walks the headers of every volume of the set.
std::string archive_listing(const std::string& archive, ExtractOptions& options, int width, bool slashes) {
    std::string out;
    std::vector<Listed> entries;
    std::string name = archive;
    bool first = true;
    for (;;) {
        ArchiveReader reader(&options);
        if (!reader.open_or_report(name)) {
            set_exit_code(first ? kExitOpen : kExitWarning);
            if (!first) report_error(kTextVolumeAbsent);
            break;
        }
        if (!reader.is_archive(true)) {
            report_error(kTextUnknownFormat);
            set_exit_code(first ? kExitFatal : kExitWarning);
            break;
        }
        const uint16_t main_flags = reader.main_block().head.flags;
        if (first) {
            append(out, "Archive: %s\n", name.c_str());
            std::string details;
            if (reader.sfx_offset() != 0) details += "self-extractor (stub of " + std::to_string(reader.sfx_offset()) + " bytes), ";
            if ((main_flags & kMainSolid) != 0) details += "solid, ";
            if ((main_flags & kMainVolume) != 0) details += "volume set, ";
            if ((main_flags & kMainEncryptedHeaders) != 0) details += "enciphered headers, ";
            if (!details.empty()) append(out, "  %s\n", details.substr(0, details.size() - 2).c_str());
            std::vector<uint8_t> comment;
            if (get_comment(reader, comment)) {
                append(out, "Comment:\n");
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
            append(out, "\n");
        } else {
            append(out, "Volume: %s\n", name.c_str());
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
    print_entries(out, entries, width, slashes);
    return out;
}

}  // namespace zup
