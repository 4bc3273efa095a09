/*
 * Walks the nested blocks of a version resource recursively and gathers the name and value of each
 * leaf as UTF-8. The entry function empties the caller's list and starts at depth 0 over the whole
 * data; each block reads its key, steps over its value and hands its children down until depth 3
 * appends to that list through the shared reference. Positions are offsets from the start of the
 * data, so the padding to 4 bytes is counted from there.
 */
#include "base/version_strings.h"

namespace zup {

namespace {

struct Reader {
    const uint8_t* data;
    VersionStrings& strings;

    uint16_t get2(size_t at) const { return uint16_t(data[at] | (data[at + 1] << 8)); }

    // UTF-16 units from at up to a zero unit or end, as UTF-8 (a lone surrogate as U+FFFD);
    // next is set past the zero.
    std::string text(size_t at, size_t end, size_t& next) const {
        std::string out;
        size_t p = at;
        while (p + 2 <= end && get2(p) != 0) {
            uint32_t code = get2(p);
            p += 2;
            if (code >= 0xD800 && code < 0xDC00 && p + 2 <= end && get2(p) >= 0xDC00 && get2(p) < 0xE000) {
                // Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (get2(p) - 0xDC00u);
                p += 2;
            } else if (code >= 0xD800 && code < 0xE000) {
                code = 0xFFFD;
            }
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xF0 | (code >> 18));
                out += char(0x80 | ((code >> 12) & 0x3F));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        }
        next = p + 2;
        return out;
    }

    // depth 0: VS_VERSION_INFO, 1: StringFileInfo (others skipped), 2: a language's table,
    // 3: one string.
    void block(size_t at, size_t end, int depth) {
        if (depth > 3 || at + 6 > end) return;
        const size_t length = get2(at), value_length = get2(at + 2), type = get2(at + 4);
        // at + 6 <= end holds here, so end - at cannot wrap. Each block is confined to its
        // parent's range.
        if (length < 6 || length > end - at) return;
        const size_t block_end = at + length;
        size_t p = 0;
        const std::string key = text(at + 6, block_end, p);
        // In a root block at 0 the key VS_VERSION_INFO ends at 6 + 32 = 38, and its value starts
        // at 40.
        p = (p + 3) & ~size_t(3);
        const size_t value_bytes = type == 1 ? value_length * 2 : value_length;
        if (depth == 3) {
            if (type != 1 || p > block_end) return;
            size_t unused = 0;
            // A value length reaching past the block is cut to the block's end.
            const size_t value_end = value_bytes < block_end - p ? p + value_bytes : block_end;
            strings.emplace_back(key, text(p, value_end, unused));
            return;
        }
        if (depth == 1 && key != "StringFileInfo") return;
        p = (p + value_bytes + 3) & ~size_t(3);
        while (p + 6 <= block_end) {
            const size_t child = get2(p);
            // A zero length would leave p where it is and the loop would never end.
            if (child < 6) break;
            block(p, block_end, depth + 1);
            p = (p + child + 3) & ~size_t(3);
        }
    }
};

}  // namespace

bool version_block_strings(const uint8_t* data, size_t size, VersionStrings& strings) {
    strings.clear();
    Reader{data, strings}.block(0, size, 0);
    return !strings.empty();
}

}  // namespace zup
