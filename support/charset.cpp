#include "support/charset.h"

#include <vector>

#include "platform/codepage.h"

namespace zup {

// ---------------------------------------------------------------------------------------------
// Lead bytes
// ---------------------------------------------------------------------------------------------

namespace {

DbcsTable& global_table() {
    // A function-local static is built on first use, so a static initialiser in another source
    // file may call this before table_ready has been set.
    static DbcsTable table = [] {
        DbcsTable t{};
        platform::ansi_lead_bytes(t.lead, &t.multibyte);
        t.utf8 = platform::ansi_is_utf8();
        return t;
    }();
    return table;
}

// Built before main, as the narrow scans of static initialisers may need it.
[[maybe_unused]] const bool table_ready = (global_table(), true);

}  // namespace

const DbcsTable& dbcs_table() { return global_table(); }

// Refills the same object in place, so references handed out by dbcs_table() stay valid and see
// the new values.
void init_dbcs_table() {
    DbcsTable& t = global_table();
    platform::ansi_lead_bytes(t.lead, &t.multibyte);
    t.utf8 = platform::ansi_is_utf8();
}

void set_dbcs_table(const DbcsTable& table) { global_table() = table; }

// For a position inside the text the result is always greater than pos, so loops that step with it
// come to an end. A position at or past the end gives the text's size.
size_t char_next(const DbcsTable& table, std::string_view text, size_t pos) {
    if (pos >= text.size()) return text.size();
    if (table.utf8) {
        // A lead byte takes the continuation bytes that follow it, at most three.
        size_t next = pos + 1;
        // With E2 82 AC 41, position 0 steps to 3. A stray continuation byte is below 0xC0 and
        // counts as one character.
        if (static_cast<uint8_t>(text[pos]) >= 0xC0)
            while (next < text.size() && next < pos + 4 && (static_cast<uint8_t>(text[next]) & 0xC0) == 0x80)
                ++next;
        return next;
    }
    // A lead byte that is last in the text or stands before a zero byte counts alone, so a step
    // never jumps over the terminator.
    if (table.lead[static_cast<uint8_t>(text[pos])] && pos + 1 < text.size() && text[pos + 1] != '\0')
        return pos + 2;
    return pos + 1;
}

// In code page 932 the pair 83 5C is one character whose second byte equals a backslash; stepping
// by characters passes over it. A c that is itself a lead byte is never found, as it would be only
// half a character.
size_t find_char_dbcs(const DbcsTable& table, std::string_view text, char c) {
    for (size_t pos = 0; pos < text.size(); pos = char_next(table, text, pos))
        if (text[pos] == c && !table.lead[static_cast<uint8_t>(c)]) return pos;
    return std::string_view::npos;
}

// Scans from the front even though the last match is wanted: seen from the back, a trail byte
// cannot be told from a single character.
size_t find_last_char_dbcs(const DbcsTable& table, std::string_view text, char c) {
    size_t found = std::string_view::npos;
    for (size_t pos = 0; pos < text.size(); pos = char_next(table, text, pos))
        if (text[pos] == c && !table.lead[static_cast<uint8_t>(c)]) found = pos;
    return found;
}

size_t char_next(std::string_view text, size_t pos) {
    const DbcsTable& table = dbcs_table();
    // With single-byte code pages each byte is a character, so the table lookup is skipped.
    if (!table.multibyte && !table.utf8) return pos < text.size() ? pos + 1 : text.size();
    return char_next(table, text, pos);
}

size_t find_char(std::string_view text, char c) {
    const DbcsTable& table = dbcs_table();
    // The plain search also serves UTF-8, where every byte of a longer sequence is 0x80 or above
    // and an ASCII c cannot match inside one.
    return table.multibyte ? find_char_dbcs(table, text, c) : text.find(c);
}

size_t find_last_char(std::string_view text, char c) {
    const DbcsTable& table = dbcs_table();
    return table.multibyte ? find_last_char_dbcs(table, text, c) : text.rfind(c);
}

// ---------------------------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------------------------

bool wide_to_ansi(std::u16string_view wide, std::string& out, size_t capacity) {
    return platform::utf16_to_ansi(wide, out, capacity);
}

bool ansi_to_wide(std::string_view ansi, std::u16string& out, size_t capacity) {
    return platform::ansi_to_utf16(ansi, out, capacity);
}

bool wide_to_utf8(std::u16string_view wide, std::string& out, size_t capacity) {
    return platform::utf16_to_utf8(wide, out, capacity);
}

std::string oem_to_ansi(std::string_view oem) { return platform::oem_to_ansi(oem); }

std::string ansi_to_oem(std::string_view ansi) { return platform::ansi_to_oem(ansi); }

std::string oem_name_for_message(std::string_view oem) { return platform::oem_to_ansi(oem); }

char upper_oem_char(char c) { return platform::upper_oem_char(c); }

// ---------------------------------------------------------------------------------------------
// Stored Unicode names
// ---------------------------------------------------------------------------------------------

std::u16string utf8_to_wide(std::string_view utf8, size_t capacity) {
    std::u16string out;
    if (capacity == 0) return out;
    // The capacity counts a terminator that is not stored: a capacity of 5 gives at most 4 units.
    size_t room = capacity - 1;
    size_t pos = 0;
    // A missing byte (end of input) reads as 0, which is no continuation byte.
    const auto at = [&](size_t i) -> uint32_t { return i < utf8.size() ? static_cast<uint8_t>(utf8[i]) : 0; };
    const auto is_cont = [](uint32_t b) { return (b & 0xC0) == 0x80; };
    // Stops at a zero byte or the end of the input. Malformed input also ends the loop, and what
    // was decoded before it is kept.
    while (at(pos) != 0) {
        const uint32_t c = at(pos);
        uint32_t cp;
        if (c < 0x80) {
            cp = c;
            pos += 1;
        } else if ((c & 0xE0) == 0xC0) {
            if (!is_cont(at(pos + 1))) break;
            // C3 A9 gives (3 << 6) | 0x29 = U+00E9.
            cp = ((c & 0x1F) << 6) | (at(pos + 1) & 0x3F);
            pos += 2;
        } else if ((c & 0xF0) == 0xE0) {
            if (!is_cont(at(pos + 1)) || !is_cont(at(pos + 2))) break;
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
            cp = ((c & 0x0F) << 12) | ((at(pos + 1) & 0x3F) << 6) | (at(pos + 2) & 0x3F);
            pos += 3;
        } else if ((c & 0xF8) == 0xF0) {
            if (!is_cont(at(pos + 1)) || !is_cont(at(pos + 2)) || !is_cont(at(pos + 3))) break;
            cp = ((c & 0x07) << 18) | ((at(pos + 1) & 0x3F) << 12) | ((at(pos + 2) & 0x3F) << 6) |
                 (at(pos + 3) & 0x3F);
            pos += 4;
        } else {
            break;  // a stray continuation byte or 0xF8..0xFF
        }
        if (room == 0) break;
        --room;
        if (cp <= 0xFFFF) {
            // Overlong forms and surrogate values pass: stored names were written that way.
            out += static_cast<char16_t>(cp);
            continue;
        }
        // One unit was taken above and a pair needs a second. Without room for it the character is
        // dropped whole, so no half pair is written. F4 90 80 80 decodes to 0x110000 and ends the
        // name here.
        if (room == 0 || cp > 0x10FFFF) break;
        --room;
        // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D, and the low ten bits are 0x200. The low
        // half needs no subtraction, because 0x10000 has no bits there.
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

// The packed form: HighByte, then groups of a flags byte and four operations, the flags' top
// two bits first:
//   0  one byte b              -> unit b
//   1  one byte b              -> unit HighByte:b
//   2  two bytes lo, hi        -> unit hi:lo
//   3  one byte L; bit 7 set: one byte C, then (L & 0x7F) + 2 units HighByte:(F[o] + C),
//      bit 7 clear: L + 2 units F[o], where F[o] is the name field's byte at the output
//      position (the narrow name at the same place).
// Operands that would lie past the packed data end the decoding: the encoder never writes them.
std::u16string decode_packed_name(std::span<const uint8_t> field, size_t narrow_length, size_t capacity) {
    std::u16string out;
    // The field holds the narrow name, one byte between, then the packed data. At least one packed
    // byte must exist, since HighByte is read unconditionally below. With 10 bytes and a narrow
    // length of 4, the packed data is the 5 bytes from offset 5.
    if (capacity == 0 || narrow_length + 1 >= field.size()) return out;
    const uint8_t* packed = field.data() + narrow_length + 1;
    const size_t size = field.size() - narrow_length - 1;
    // The bound is the whole field, not the narrow name, so a position past the name reads
    // whatever follows it, and one past the field reads 0.
    const auto narrow_at = [&](size_t o) -> uint32_t { return o < field.size() ? field[o] : 0; };

    const uint32_t high = static_cast<uint32_t>(packed[0]) << 8;
    size_t p = 1;
    uint32_t flags = 0;
    int flag_bits = 0;
    while (p < size && out.size() < capacity) {
        // One flags byte serves four operations, and the next is read only when another operation
        // is due. 0x1B, binary 00 01 10 11, selects operations 0, 1, 2 and 3 in turn.
        if (flag_bits == 0) {
            flags = packed[p++];
            flag_bits = 8;
        }
        const uint32_t op = (flags >> 6) & 3;
        if (op == 0 || op == 1) {
            if (p >= size) break;
            // With HighByte 04 and b = 3F, operation 1 gives U+043F and operation 0 gives U+003F.
            out += static_cast<char16_t>((op == 1 ? high : 0) | packed[p++]);
        } else if (op == 2) {
            if (p + 1 >= size) break;
            out += static_cast<char16_t>(packed[p] | (packed[p + 1] << 8));
            p += 2;
        } else {
            if (p >= size) break;
            const uint32_t length = packed[p++];
            if (length & 0x80) {
                if (p >= size) break;
                const uint32_t correction = packed[p++];
                // The output size is also the position in the narrow name, so each appended unit
                // moves both on. L = 0x81 makes 3 units. The sum is cut to 8 bits so that it
                // cannot carry into HighByte: with HighByte 04 and C = 05, a narrow byte 3A gives
                // U+043F.
                for (uint32_t n = (length & 0x7F) + 2; n > 0 && out.size() < capacity; --n)
                    out += static_cast<char16_t>(high | ((narrow_at(out.size()) + correction) & 0xFF));
            } else {
                for (uint32_t n = length + 2; n > 0 && out.size() < capacity; --n)
                    out += static_cast<char16_t>(narrow_at(out.size()));
            }
        }
        flags = (flags << 2) & 0xFF;
        flag_bits -= 2;
    }
    // The loop may fill the whole capacity; the last unit is given up for the terminator the
    // caller's limit includes.
    if (out.size() >= capacity) out.resize(capacity - 1);
    // A decoded zero unit ends the name as the terminator would.
    const size_t zero = out.find(char16_t{0});
    if (zero != std::u16string::npos) out.resize(zero);
    return out;
}

// The output must have room for 2 * count bytes. The result is the number of units written,
// including the zero unit if it fitted: "ab" with count 5 writes 6 bytes and returns 3, leaving
// the rest untouched, while count 2 returns 2 with no terminator.
size_t wide_to_le_bytes(std::u16string_view wide, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = i < wide.size() ? wide[i] : 0;
        out[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
        if (unit == 0) return i + 1;
    }
    return count;
}

std::u16string le_bytes_to_wide(std::span<const uint8_t> bytes, size_t count) {
    std::u16string out;
    // An odd last byte is ignored: 7 bytes hold 3 units.
    const size_t units = std::min(count, bytes.size() / 2);
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0) break;
        out += unit;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Comparison and small tests
// ---------------------------------------------------------------------------------------------

int compare_nocase(std::string_view a, std::string_view b) {
    // Both texts end at their first zero byte, as C strings would; without one, find gives npos
    // and substr keeps the whole text.
    return platform::compare_ansi_nocase(a.substr(0, a.find('\0')), b.substr(0, b.find('\0')));
}

// n counts bytes, not characters, and a zero byte within them still ends the comparison early.
int compare_nocase_n(std::string_view a, std::string_view b, size_t n) {
    return compare_nocase(a.substr(0, n), b.substr(0, n));
}

bool is_plain_ascii(std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        // 127 still counts as plain here, although visible_text escapes it. An empty text is
        // plain.
        if (b < 32 || b > 127) return false;
    }
    return true;
}

bool is_plain_ascii_wide(std::u16string_view text) {
    for (char16_t c : text)
        if (c < 32 || c > 127) return false;
    return true;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const uint8_t c = static_cast<uint8_t>(text[pos]);
        if (c < 0x80) {
            ++pos;
            continue;
        }
        const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || pos + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<uint8_t>(text[pos + k]) & 0xC0) != 0x80) return false;
        const uint8_t next = static_cast<uint8_t>(text[pos + 1]);
        // Overlong three- and four-byte forms, the surrogates, and beyond U+10FFFF.
        if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
            (c == 0xF4 && next >= 0x90))
            return false;
        pos += length;
    }
    return true;
}

namespace {
template <typename Char>
uint32_t leading_digits(std::basic_string_view<Char> text) {
    uint64_t value = 0;
    for (Char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the value is at most UINT32_MAX before the next
        // multiplication and cannot overflow 64 bits. "4294967296" gives UINT32_MAX, "12ab" gives
        // 12, and a text without a leading digit gives 0, the same as "0".
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}
}  // namespace

uint32_t leading_number(std::string_view text) { return leading_digits(text); }
uint32_t leading_number_wide(std::u16string_view text) { return leading_digits(text); }

std::string visible_text(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    const bool utf8 = platform::ansi_is_utf8();
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size(); ++pos) {
        const uint8_t c = static_cast<uint8_t>(text[pos]);
        const uint8_t next = pos + 1 < text.size() ? static_cast<uint8_t>(text[pos + 1]) : 0;
        // Line feed, tab and a carriage return directly before a line feed pass unchanged; a lone
        // carriage return is shown as \x0d. Outside UTF-8, bytes from 0x80 up pass as they are,
        // being characters of the code page.
        bool escape = (c < 0x20 && c != '\n' && c != '\t' && !(c == '\r' && next == '\n')) || c == 0x7F;
        uint8_t shown = c;
        size_t length = 1;
        if (utf8 && c >= 0x80) {
            // A well-formed sequence passes whole; a C1 control (U+0080-U+009F, C2 80-9F) shows
            // as its code; a byte that starts no sequence, or an overlong one (which a decoder
            // might read as a control), as itself.
            length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            // Setting the length to 0 marks the sequence as broken and also ends this loop. Only
            // its first byte is then escaped, and the next one is examined afresh.
            for (size_t k = 1; k < length; ++k)
                if (pos + k >= text.size() || (static_cast<uint8_t>(text[pos + k]) & 0xC0) != 0x80) length = 0;
            if ((c == 0xE0 && next < 0xA0) || (c == 0xF0 && next < 0x90)) length = 0;
            const bool c1 = length == 2 && c == 0xC2 && next < 0xA0;
            escape = length == 0 || c1;
            // C2 9B is shown as \x9b: the second byte carries the code, and it is stepped over
            // here so that it is not shown twice.
            if (c1) {
                shown = next;
                ++pos;
            }
        }
        if (escape) {
            out += "\\x";
            out += kHex[shown >> 4];
            out += kHex[shown & 15];
        } else {
            out.append(text.substr(pos, length));
            // The loop adds the last step itself, so a three-byte sequence moves on by 2 here.
            pos += length - 1;
        }
    }
    return out;
}

}  // namespace zup
