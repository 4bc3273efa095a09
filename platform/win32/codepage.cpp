#include "platform/codepage.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {

const wchar_t* as_wchar(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

// The program's narrow code page is UTF-8 here as on POSIX (see win32_util.h): "ANSI" in these
// names is that narrow code page; the system's own ANSI code page is met only by
// system_ansi_to_utf8, for texts written in it.

bool ansi_to_utf16(std::string_view ansi, std::u16string& out, size_t capacity) {
    out.clear();
    const std::wstring wide = wide_text(ansi);
    if (wide.size() + 1 > capacity) return false;
    out.assign(wide.begin(), wide.end());
    return true;
}

bool utf16_to_ansi(std::u16string_view wide, std::string& out, size_t capacity) { return utf16_to_utf8(wide, out, capacity); }

bool utf16_to_utf8(std::u16string_view wide, std::string& out, size_t capacity) {
    out.clear();
    const std::u16string source(wide.substr(0, wide.find(u'\0')));
    // For UTF-8 the last two arguments must be null or the call fails.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, as_wchar(source), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || static_cast<size_t>(needed) > capacity) return false;
    out.resize(static_cast<size_t>(needed));
    const int done = WideCharToMultiByte(CP_UTF8, 0, as_wchar(source), -1, out.data(), needed, nullptr, nullptr);
    if (done <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(done) - 1);
    return true;
}

namespace {

std::string code_page_to_utf8(UINT code_page, std::string_view text) {
    if (text.empty()) return std::string();
    const int size = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return std::string(text);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return utf8_text(wide.data(), size);
}

}  // namespace

std::string oem_to_ansi(std::string_view oem) { return code_page_to_utf8(CP_OEMCP, oem); }

std::string ansi_to_oem(std::string_view ansi) {
    const std::wstring wide = wide_text(ansi);
    if (wide.empty()) return std::string(ansi.substr(0, ansi.find('\0')));
    const int size = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string system_ansi_to_utf8(std::string_view text) { return code_page_to_utf8(CP_ACP, text); }

char upper_oem_char(char c) {
    wchar_t wide = 0;
    if (MultiByteToWideChar(CP_OEMCP, 0, &c, 1, &wide, 1) != 1) return c;
    CharUpperBuffW(&wide, 1);
    char oem = c;
    BOOL lost = FALSE;
    if (WideCharToMultiByte(CP_OEMCP, 0, &wide, 1, &oem, 1, nullptr, &lost) != 1 || lost) return c;
    return oem;
}

char upper_ansi_char(char c) {
    // A byte of a UTF-8 sequence is no character of its own.
    if (static_cast<unsigned char>(c) >= 0x80) return c;
    wchar_t wide = static_cast<wchar_t>(c);
    CharUpperBuffW(&wide, 1);
    return wide < 0x80 ? static_cast<char>(wide) : c;
}

int compare_ansi_nocase(std::string_view a, std::string_view b) {
    const std::wstring wa = wide_text(a);
    const std::wstring wb = wide_text(b);
    // NORM_IGNORECASE | SORT_STRINGSORT
    const int result = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, wa.data(),
                                      static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()));
    if (result != 0) return result - 2;
    // The call failed (an invalid locale): fall back to the bytes.
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

void ansi_lead_bytes(bool lead[256], bool* multibyte) {
    // UTF-8's continuation bytes are never ASCII: no table is needed for the scans.
    for (int c = 0; c < 256; ++c) lead[c] = false;
    *multibyte = false;
}

bool ansi_is_utf8() { return true; }

bool set_oem_code_page(int) { return false; }

int oem_code_page() { return static_cast<int>(GetOEMCP()); }

}  // namespace zup::platform
