// The system's code pages. ANSI is the program's narrow code page: UTF-8 on POSIX and on
// Windows too, where the narrow names and texts meet the system through its W calls. OEM is the
// one archive names are stored in (on POSIX a built-in table, CP437 unless set otherwise;
// nothing is loaded at run time).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zup::platform {

// ANSI -> UTF-16. False when more than capacity units (terminator included) would be needed.
bool ansi_to_utf16(std::string_view ansi, std::u16string& out, size_t capacity);
// UTF-16 -> ANSI. False when more than capacity bytes (terminator included) would be needed.
// Characters the code page lacks become its default character.
bool utf16_to_ansi(std::u16string_view wide, std::string& out, size_t capacity);
// UTF-16 -> UTF-8. False when more than capacity bytes (terminator included) would be needed.
bool utf16_to_utf8(std::u16string_view wide, std::string& out, size_t capacity);
std::string oem_to_ansi(std::string_view oem);
// A text in the system's own ANSI code page (Windows-1252, 1251, 932...: a script saved by an
// editor that does not write UTF-8) in the narrow code page. POSIX has no other: the text as
// it is.
std::string system_ansi_to_utf8(std::string_view text);
std::string ansi_to_oem(std::string_view ansi);
// One OEM character upper-cased through the ANSI code page.
char upper_oem_char(char c);
// Case-insensitive ordering of two ANSI texts in the user's locale: -1, 0 or 1.
int compare_ansi_nocase(std::string_view a, std::string_view b);
// lead[c] for each byte that starts a double-byte ANSI character; *multibyte when the code page
// has characters longer than one byte that need the table.
void ansi_lead_bytes(bool lead[256], bool* multibyte);
// The narrow code page is UTF-8 (always, on both systems).
bool ansi_is_utf8();
// One ANSI character (a single byte) upper-cased in the user's locale.
char upper_ansi_char(char c);
// Chooses the OEM code page among the built-in ones (437, 850, 866, and 65001 for names stored
// as UTF-8). False, and no change, for another number or where the system decides (Windows).
// On POSIX the variable ZUP_OEMCP gives the starting choice.
bool set_oem_code_page(int code_page);
int oem_code_page();

}  // namespace zup::platform
