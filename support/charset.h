// Text in the four encodings the program meets: OEM (narrow names stored in the archive), ANSI
// (the narrow file-system calls and the dialogs; UTF-8 on POSIX), UTF-16 (wide names, Unicode
// comments) and the two stored forms of Unicode names, UTF-8 and the packed form that leans on
// the narrow name beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zup {

// Names and paths live in buffers of this many bytes or UTF-16 units: 1023 characters and the
// terminator. Conversions that take a capacity count the terminator in it.
constexpr size_t kNameCapacity = 1024;

// ---------------------------------------------------------------------------------------------
// Lead bytes of the ANSI code page
// ---------------------------------------------------------------------------------------------

// lead[c] is true when byte c starts a double-byte character. multibyte is true when the code
// page has double-byte characters; narrow scans consult the table only then. utf8 is true when
// the code page is UTF-8 (POSIX): its continuation bytes are never ASCII, so scans for ASCII
// characters may go byte by byte, while char_next steps over whole sequences.
struct DbcsTable {
    bool lead[256];
    bool multibyte;
    bool utf8;
};

// The process-wide table, built before main and again by init_dbcs_table.
const DbcsTable& dbcs_table();
void init_dbcs_table();
// Replaces the process-wide table (tests use a double-byte table on any system).
void set_dbcs_table(const DbcsTable& table);

// The position of the next character: two bytes on for a lead byte (a whole sequence in UTF-8),
// one otherwise; never past the end (a lead byte right before the end only steps to the end).
size_t char_next(const DbcsTable& table, std::string_view text, size_t pos);
// The first / last position of the single-byte character c; a lead byte and its trail byte are
// one character and never match. npos when absent.
size_t find_char_dbcs(const DbcsTable& table, std::string_view text, char c);
size_t find_last_char_dbcs(const DbcsTable& table, std::string_view text, char c);
// The same through the process-wide table, stepping bytewise when it is not multi-byte.
size_t char_next(std::string_view text, size_t pos);
size_t find_char(std::string_view text, char c);
size_t find_last_char(std::string_view text, char c);

// ---------------------------------------------------------------------------------------------
// Code page conversions
// ---------------------------------------------------------------------------------------------

// UTF-16 -> ANSI. False (out empty) when the text, with its terminator, needs more than
// capacity bytes. Characters the code page lacks become the system's default character.
bool wide_to_ansi(std::u16string_view wide, std::string& out, size_t capacity = kNameCapacity);
// ANSI -> UTF-16. False (out empty) when more than capacity units would be needed.
bool ansi_to_wide(std::string_view ansi, std::u16string& out, size_t capacity = kNameCapacity);
// UTF-16 -> UTF-8. False (out empty) when the text, with its terminator, needs more than
// capacity bytes.
bool wide_to_utf8(std::u16string_view wide, std::string& out, size_t capacity);
// OEM <-> ANSI; the length in bytes may change (POSIX: CP437 <-> UTF-8).
std::string oem_to_ansi(std::string_view oem);
std::string ansi_to_oem(std::string_view ansi);
// A file block's narrow (OEM) name made fit for a message line.
std::string oem_name_for_message(std::string_view oem);
// One OEM character in upper case, by way of the ANSI code page.
char upper_oem_char(char c);

// ---------------------------------------------------------------------------------------------
// Stored Unicode names
// ---------------------------------------------------------------------------------------------

// UTF-8 up to its first zero byte or its end, into at most capacity - 1 units. Decoding stops
// at the first bad or truncated sequence, a code point above 0x10FFFF or when room runs out;
// what came before is kept.
std::u16string utf8_to_wide(std::string_view utf8, size_t capacity = kNameCapacity);

// The packed form. field is the whole name field of the block (name_size bytes): the narrow
// name, one zero byte, then the packed data. narrow_length is the length of the narrow name.
// The result has at most capacity - 1 units; when the data fills the capacity its last unit is
// dropped for the terminator, as the encoder expects.
std::u16string decode_packed_name(std::span<const uint8_t> field, size_t narrow_length,
                                  size_t capacity = kNameCapacity);

// UTF-16 <-> little-endian bytes (stream names in NTFS sub-blocks). wide_to_le_bytes writes the
// units and then the terminating zero unit, at most count units in all, and returns how many it
// wrote. le_bytes_to_wide reads at most count units, stopping at a zero unit.
size_t wide_to_le_bytes(std::u16string_view wide, uint8_t* out, size_t count);
std::u16string le_bytes_to_wide(std::span<const uint8_t> bytes, size_t count);

// ---------------------------------------------------------------------------------------------
// Comparison and small tests
// ---------------------------------------------------------------------------------------------

// Without case, in the user's locale: -1 when a sorts first, 0 when equal, 1 when b sorts first.
int compare_nocase(std::string_view a, std::string_view b);
// The same on at most the first n bytes of each.
int compare_nocase_n(std::string_view a, std::string_view b, size_t n);
// Every character in 32..127 (an empty text is plain).
bool is_plain_ascii(std::string_view text);
// The text as it may reach a terminal or a log: C0 control characters (but the line feed, the
// tab, and a carriage return before a line feed) and DEL become "\xNN", so that no text of an
// archive can move the cursor, retitle the window or hide lines. Where the ANSI code page is
// UTF-8 the C1 controls (U+0080-U+009F) and bytes that are no UTF-8 become "\xNN" as well.
std::string visible_text(std::string_view text);
bool is_plain_ascii_wide(std::u16string_view text);
// Every byte belongs to a well-formed UTF-8 sequence (no overlong form, no surrogate, nothing
// above U+10FFFF); plain ASCII and the empty text are valid.
bool is_valid_utf8(std::string_view text);
// The decimal value of the leading digits 0-9; 0 when there are none. Saturates at UINT32_MAX.
uint32_t leading_number(std::string_view text);
uint32_t leading_number_wide(std::u16string_view text);

}  // namespace zup
