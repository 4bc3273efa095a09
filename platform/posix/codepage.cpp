#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>

#include "platform/posix/oem_tables.h"

namespace zup::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at text[pos], moving pos on. A byte that starts no valid sequence
// (stray continuation, overlong form, surrogate, truncated) is taken alone as U+FFFD, the way
// the system's converters treat the ANSI code page's invalid bytes.
char32_t decode_utf8(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t c = byte(pos);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // The last byte needed is at pos + extra, so that index must lie inside the text before the
    // loop reads it.
    if (pos + extra >= text.size()) {  // truncated
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i <= extra; ++i) {
        const uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Moves on by one byte only, so the byte that broke the sequence is decoded on its
            // own: E2 41 gives U+FFFD and then 'A'.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: C0 80 would decode to 0, below 0x80, and gives U+FFFD for each
    // of its two bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

void encode_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Simple lower-case folding for the scripts file names mostly use: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. The static stub carries no locale data.
char32_t fold_case(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Capitals are even in this range, so setting the low bit gives the small letter: 0x100
    // becomes 0x101. In the ranges starting at 0x139 and 0x179 capitals are odd, hence the + 1
    // there.
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

char32_t upper_case(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137) return c & ~char32_t{1};
    if (c >= 0x14A && c <= 0x177) return c & ~char32_t{1};
    // 0x3C2, the final sigma, is left as it is: subtracting 32 would give 0x3A2, which is no
    // letter.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

int initial_oem_page() {
    const char* env = std::getenv("ZUP_OEMCP");
    if (env != nullptr) {
        // Text that is no number reads as 0 and so ends at the default, 437, like any page not
        // listed here.
        const int page = std::atoi(env);
        if (page == 437 || page == 850 || page == 866 || page == 65001) return page;
    }
    return 437;
}

// Returns a reference so that set_oem_code_page can overwrite the page. The environment is read
// just once, on the first call, and a later change to it has no effect.
int& oem_page() {
    static int page = initial_oem_page();
    return page;
}

// The 128 characters for bytes 0x80 to 0xFF of the current page. Null means the page is UTF-8,
// where OEM and ANSI text are the same, so callers must test for it before indexing.
const char16_t* oem_high_table() {
    switch (oem_page()) {
        case 850:
            return kOem850High;
        case 866:
            return kOem866High;
        case 65001:
            return nullptr;
        default:
            return kOem437High;
    }
}

char32_t oem_byte_to_unicode(const char16_t* table, uint8_t b) { return b < 0x80 ? b : table[b - 0x80]; }

// 0 when the OEM code page has no such character.
int unicode_to_oem_byte(const char16_t* table, char32_t cp) {
    // NUL also gives 0 here, so a caller that can meet it has to tell it from a missing character
    // itself.
    if (cp < 0x80) return static_cast<int>(cp);
    for (int i = 0; i < 128; ++i)
        if (table[i] == cp) return 0x80 + i;
    return 0;
}

}  // namespace

// Stops at the first NUL. The capacity counts UTF-16 units and keeps one for a terminator: with 4,
// three units fit and a fourth empties out and returns false.
bool ansi_to_utf16(std::string_view ansi, std::u16string& out, size_t capacity) {
    out.clear();
    size_t pos = 0;
    while (pos < ansi.size() && ansi[pos] != '\0') {
        const char32_t cp = decode_utf8(ansi, pos);
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F600 becomes D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        if (out.size() >= capacity) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool utf16_to_ansi(std::u16string_view wide, std::string& out, size_t capacity) {
    out.clear();
    for (size_t i = 0; i < wide.size() && wide[i] != 0; ++i) {
        char32_t c = wide[i];
        // Joins a high surrogate with the low one after it and steps over both; the bounds test
        // comes first so that a high surrogate at the end counts as lone.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;  // a lone surrogate has no UTF-8 form
        }
        encode_utf8(c, out);
        // The capacity is in bytes and, as in ansi_to_utf16, must exceed the text's length.
        if (out.size() >= capacity) {
            out.clear();
            return false;
        }
    }
    return true;
}

// The ANSI code page is UTF-8 here.
bool utf16_to_utf8(std::u16string_view wide, std::string& out, size_t capacity) {
    return utf16_to_ansi(wide, out, capacity);
}

// Unlike the UTF-16 conversions, this one has no capacity limit and carries NUL bytes through.
std::string oem_to_ansi(std::string_view oem) {
    const char16_t* table = oem_high_table();
    if (table == nullptr) return std::string(oem);
    std::string out;
    out.reserve(oem.size());
    for (char c : oem) encode_utf8(oem_byte_to_unicode(table, static_cast<uint8_t>(c)), out);
    return out;
}

std::string system_ansi_to_utf8(std::string_view text) { return std::string(text); }

std::string ansi_to_oem(std::string_view ansi) {
    const char16_t* table = oem_high_table();
    if (table == nullptr) return std::string(ansi);
    std::string out;
    out.reserve(ansi.size());
    size_t pos = 0;
    while (pos < ansi.size()) {
        const char32_t cp = decode_utf8(ansi, pos);
        const int b = unicode_to_oem_byte(table, cp);
        // A real NUL is kept; a character the page lacks becomes '?', so the way back may not
        // restore the text.
        out += b != 0 || cp == 0 ? static_cast<char>(b) : '?';
    }
    return out;
}

char upper_oem_char(char c) {
    const char16_t* table = oem_high_table();
    const auto b = static_cast<uint8_t>(c);
    if (table == nullptr) return b < 0x80 ? static_cast<char>(upper_case(b)) : c;
    const int upper = unicode_to_oem_byte(table, upper_case(oem_byte_to_unicode(table, b)));
    // A capital that the page does not have leaves the byte unchanged.
    return upper != 0 ? static_cast<char>(upper) : c;
}

// Orders by folded code point, and a text that is the beginning of the other comes first. Invalid
// bytes all decode to U+FFFD, so two different ones compare equal.
int compare_ansi_nocase(std::string_view a, std::string_view b) {
    size_t pa = 0;
    size_t pb = 0;
    while (pa < a.size() && pb < b.size()) {
        const char32_t ca = fold_case(decode_utf8(a, pa));
        const char32_t cb = fold_case(decode_utf8(b, pb));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    return 0;
}

void ansi_lead_bytes(bool lead[256], bool* multibyte) {
    // UTF-8 continuation bytes are never ASCII, so narrow scans step byte by byte.
    for (int i = 0; i < 256; ++i) lead[i] = false;
    *multibyte = false;
}

bool ansi_is_utf8() { return true; }

// Changes ASCII only, since a single byte cannot hold any other UTF-8 character.
char upper_ansi_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// An unsupported page is refused and the current one stays in force.
bool set_oem_code_page(int code_page) {
    if (code_page != 437 && code_page != 850 && code_page != 866 && code_page != 65001) return false;
    oem_page() = code_page;
    return true;
}

int oem_code_page() { return oem_page(); }

}  // namespace zup::platform
