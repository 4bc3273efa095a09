/*
 * Lists the English texts of a stub and prepares a translation table for it. read_stub_texts tells
 * the program type by its first bytes: for a Windows image read_pe_texts finds the resource
 * section, walks the types and names in it, passes dialogs to read_dialog and decodes string
 * blocks itself; for a Linux one the built-in tables are copied. The byte readers give 0 past the
 * end of the image. The table functions work apart from this and share the marker line.
 */
#include "pack/stub_texts.h"

#include <algorithm>

#include "base/translation_table.h"
#include "platform/string_table.h"
#include "support/charset.h"

namespace zup {

namespace {

uint16_t u16_at(const std::vector<uint8_t>& b, size_t pos) {
    return pos + 2 <= b.size() ? static_cast<uint16_t>(b[pos] | b[pos + 1] << 8) : 0;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t pos) {
    return pos + 4 <= b.size() ? static_cast<uint32_t>(b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 |
                                                       static_cast<uint32_t>(b[pos + 3]) << 24)
                               : 0;
}

constexpr uint32_t kResourceTypeDialog = 5;
constexpr uint32_t kResourceTypeString = 6;
constexpr uint32_t kDialogSetFont = 0x40;  // DS_SETFONT: the template names its font

// The resource section of a PE image, with its place in the file and in memory.
struct ResourceSection {
    const std::vector<uint8_t>* image = nullptr;
    uint32_t directory_rva = 0;  // where the resource directory is mapped
    size_t directory_offset = 0; // and where it lies in the file
    uint32_t section_rva = 0;
    size_t section_offset = 0;
    size_t section_size = 0;

    // The file offset of an address inside the section, or SIZE_MAX.
    size_t offset_of_rva(uint32_t rva, size_t size) const {
        // Each subtraction is made only once the test before it has shown it cannot wrap. For a
        // section at 0x5000 of 0x1000 bytes, rva 0x5F00 with size 0x200 fails: 0x200 exceeds the
        // 0x100 left.
        if (rva < section_rva || rva - section_rva > section_size || size > section_size - (rva - section_rva))
            return SIZE_MAX;
        return section_offset + (rva - section_rva);
    }
};

// A UTF-16 text of n units at pos, as UTF-8.
std::string utf16_at(const std::vector<uint8_t>& b, size_t pos, size_t units) {
    std::u16string wide;
    for (size_t i = 0; i < units && pos + 2 * i + 2 <= b.size(); ++i) wide += static_cast<char16_t>(u16_at(b, pos + 2 * i));
    std::string text;
    wide_to_utf8(wide, text, wide.size() * 3 + 1);
    return text;
}

// A name or ordinal field of a dialog template: 0 (none), 0xFFFF and an ordinal, or a
// zero-terminated UTF-16 text. Moves pos past it; text is empty for none and ordinals.
std::string template_text(const std::vector<uint8_t>& b, size_t& pos) {
    const uint16_t first = u16_at(b, pos);
    if (first == 0) {
        pos += 2;
        return {};
    }
    if (first == 0xFFFF) {
        pos += 4;
        return {};
    }
    size_t units = 0;
    while (pos + 2 * units + 2 <= b.size() && u16_at(b, pos + 2 * units) != 0) ++units;
    std::string text = utf16_at(b, pos, units);
    pos += 2 * units + 2;
    return text;
}

// Caption and control texts of one dialog template (DIALOG or DIALOGEX).
void read_dialog(const std::vector<uint8_t>& b, size_t pos, size_t end, const std::string& name,
                 std::vector<StubText>& texts) {
    // DIALOGEX begins with version 1 and the signature 0xFFFF; a plain DIALOG has its style there.
    const bool extended = u16_at(b, pos) == 1 && u16_at(b, pos + 2) == 0xFFFF;
    const uint32_t style = extended ? u32_at(b, pos + 12) : u32_at(b, pos);
    const uint16_t items = extended ? u16_at(b, pos + 16) : u16_at(b, pos + 8);
    // Skips the fixed part up to the menu field. Extended: version, signature, help id, extended
    // style, style, count and four coordinates, 2 + 2 + 4 + 4 + 4 + 2 + 8 = 26. Plain: two styles,
    // count and coordinates, 4 + 4 + 2 + 8 = 18.
    pos += extended ? 26 : 18;
    template_text(b, pos);  // menu
    template_text(b, pos);  // window class
    const std::string caption = template_text(b, pos);
    if (!caption.empty()) texts.push_back({kTextKindDialog, name, caption});
    // The font fields exist only with this style bit; skipping them without it would put the items
    // that follow out of step.
    if ((style & kDialogSetFont) != 0) {
        pos += extended ? 6 : 2;  // point size (and weight, italic, character set)
        template_text(b, pos);    // typeface
    }
    for (uint16_t i = 0; i < items && pos < end; ++i) {
        // 0x4E becomes 0x50 and 0x50 stays. The rounding is done on the file offset, so it relies
        // on the template starting at a multiple of four.
        pos = (pos + 3) & ~size_t{3};  // items are DWORD-aligned
        pos += extended ? 24 : 18;
        template_text(b, pos);  // window class
        const std::string text = template_text(b, pos);
        if (!text.empty()) texts.push_back({kTextKindDialog, name, text});
        pos += 2 + u16_at(b, pos);  // creation data
    }
}

// The first data entry below a directory entry (the first language), as a file range.
bool resource_data(const ResourceSection& rs, uint32_t entry_target, size_t& offset, size_t& size) {
    const std::vector<uint8_t>& b = *rs.image;
    // Type, name and language: a deeper (or circular) tree is no resource tree.
    for (int depth = 0; (entry_target & 0x80000000u) != 0; ++depth) {
        if (depth >= 2) return false;
        const size_t dir = rs.directory_offset + (entry_target & 0x7FFFFFFFu);
        if (u16_at(b, dir + 12) + u16_at(b, dir + 14) == 0) return false;
        // The first entry follows the 16-byte directory header, and its second half is the target;
        // further languages are not looked at.
        entry_target = u32_at(b, dir + 16 + 4);
    }
    const size_t data_entry = rs.directory_offset + entry_target;
    // The data entry is found by an offset from the directory, but what it holds is a memory
    // address, which has to be mapped through the section.
    const uint32_t rva = u32_at(b, data_entry);
    size = u32_at(b, data_entry + 4);
    offset = rs.offset_of_rva(rva, size);
    return offset != SIZE_MAX;
}

bool read_pe_texts(const std::vector<uint8_t>& b, std::vector<StubText>& texts, std::string& error) {
    const size_t pe = u32_at(b, 0x3C);
    if (pe + 24 > b.size() || u32_at(b, pe) != 0x00004550) {
        error = "no PE header";
        return false;
    }
    const uint16_t sections = u16_at(b, pe + 6);
    const uint16_t optional_size = u16_at(b, pe + 20);
    const size_t optional = pe + 24;
    const uint16_t magic = u16_at(b, optional);
    // The data directories start 112 bytes into a 64-bit optional header (0x20B) and 96 bytes into
    // a 32-bit one.
    const size_t directories = optional + (magic == 0x20B ? 112 : 96);
    ResourceSection rs;
    rs.image = &b;
    rs.directory_rva = u32_at(b, directories + 2 * 8);  // entry 2: resources
    if (rs.directory_rva == 0) {
        error = "no resources";
        return false;
    }
    const size_t table = optional + optional_size;
    for (uint16_t i = 0; i < sections; ++i) {
        const size_t s = table + 40 * size_t{i};
        const uint32_t rva = u32_at(b, s + 12);
        const uint32_t raw_size = u32_at(b, s + 16);
        const uint32_t raw_offset = u32_at(b, s + 20);
        // A section whose data runs past the end of the file is not taken. If none fits, rs keeps
        // its zero size and the lookup below gives SIZE_MAX.
        if (rs.directory_rva >= rva && rs.directory_rva < rva + raw_size && raw_offset + size_t{raw_size} <= b.size()) {
            rs.section_rva = rva;
            rs.section_offset = raw_offset;
            rs.section_size = raw_size;
        }
    }
    rs.directory_offset = rs.offset_of_rva(rs.directory_rva, 16);
    if (rs.directory_offset == SIZE_MAX) {
        error = "the resources lie outside the sections";
        return false;
    }
    const size_t root = rs.directory_offset;
    // Named and numbered entries are counted separately but stored in one run, so the sum covers
    // both.
    const int types = u16_at(b, root + 12) + u16_at(b, root + 14);
    for (int t = 0; t < types; ++t) {
        const uint32_t type = u32_at(b, root + 16 + 8 * size_t(t));
        const uint32_t type_target = u32_at(b, root + 16 + 8 * size_t(t) + 4);
        if ((type != kResourceTypeDialog && type != kResourceTypeString) || (type_target & 0x80000000u) == 0) continue;
        const size_t dir = root + (type_target & 0x7FFFFFFFu);
        const int names = u16_at(b, dir + 12) + u16_at(b, dir + 14);
        for (int n = 0; n < names; ++n) {
            const uint32_t name_field = u32_at(b, dir + 16 + 8 * size_t(n));
            size_t offset = 0;
            size_t size = 0;
            // An entry that cannot be located is skipped, and the walk goes on with the next.
            if (!resource_data(rs, u32_at(b, dir + 16 + 8 * size_t(n) + 4), offset, size)) continue;
            if (type == kResourceTypeDialog) {
                std::string name;
                if ((name_field & 0x80000000u) != 0) {
                    // The name is stored as a length word and that many units, without a
                    // terminator, at an offset from the root.
                    const size_t at = root + (name_field & 0x7FFFFFFFu);
                    name = utf16_at(b, at + 2, u16_at(b, at));
                } else {
                    name = "#" + std::to_string(name_field);
                }
                read_dialog(b, offset, offset + size, name, texts);
            } else {
                // A block of 16 strings, each a length and that many UTF-16 units.
                size_t pos = offset;
                for (uint32_t i = 0; i < 16 && pos + 2 <= offset + size; ++i) {
                    const uint16_t units = u16_at(b, pos);
                    // An empty slot holds just its zero length, yet still uses up an index, which
                    // the id depends on.
                    if (units != 0) {
                        StubText s{kTextKindString, {}, utf16_at(b, pos + 2, units)};
                        // Blocks are numbered from 1 and hold 16 ids each: block 7, slot 3 is
                        // string (7 - 1) * 16 + 3 = 99.
                        s.id = static_cast<int>((name_field - 1) * 16 + i);
                        texts.push_back(s);
                    }
                    pos += 2 + 2 * size_t{units};
                }
            }
        }
    }
    return true;
}

}  // namespace

bool read_stub_texts(const std::vector<uint8_t>& stub, std::vector<StubText>& texts, std::string& error) {
    // Cleared first, and the failures come before anything is added, so a false result leaves the
    // list empty.
    texts.clear();
    if (stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z') return read_pe_texts(stub, texts, error);
    if (stub.size() < 4 || stub[0] != 0x7F || stub[1] != 'E' || stub[2] != 'L' || stub[3] != 'F') {
        error = "neither a Windows nor a Linux program";
        return false;
    }
    // The Linux stub has no resources: its texts are the built-in table this tool shares.
    for (int i = 0; i < platform::kStringTableSize; ++i) {
        StubText s{kTextKindString, {}, platform::kStringTable[i].text};
        s.id = platform::kStringTable[i].id;
        texts.push_back(s);
    }
    for (int i = 0; i < platform::kTerminalStringTableSize; ++i) {
        StubText s{kTextKindString, {}, platform::kTerminalStringTable[i].text};
        s.id = platform::kTerminalStringTable[i].id;
        texts.push_back(s);
    }
    return true;
}

std::string translation_table_marker() { return std::string("**") + "*messages***"; }

bool prepare_translation_table(std::vector<uint8_t>& table, std::string& error) {
    // With a byte order mark left in front, the comparison below would miss a marker that is there
    // and insert a second one.
    if (table.size() >= 3 && table[0] == 0xEF && table[1] == 0xBB && table[2] == 0xBF) table.erase(table.begin(), table.begin() + 3);
    // Takes the first 13 of the marker's 14 characters, so a first line without the last '*' is
    // accepted too.
    const std::string marker = translation_table_marker().substr(0, 13);
    if (table.size() < marker.size() || !std::equal(marker.begin(), marker.end(), table.begin())) {
        const std::string line = translation_table_marker() + "\r\n";
        table.insert(table.begin(), line.begin(), line.end());
    }
    if (std::find(table.begin(), table.end(), uint8_t{0}) != table.end()) {
        error = "the translation table holds a NUL byte, which would end it there";
        return false;
    }
    // Measured after the byte order mark is gone and the marker line is in: an added line counts
    // 14 + 2 = 16 bytes towards the limit.
    if (table.size() > kTableMaxSize) {
        error = "the translation table is longer than " + std::to_string(kTableMaxSize) + " bytes";
        return false;
    }
    return true;
}

std::string escape_table_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace zup
