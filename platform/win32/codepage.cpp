/*
 * Converts text between the ANSI and OEM code pages, UTF-16 and UTF-8, and upper-cases and
 * compares by the system's rules. The three bounded conversions follow one path: cut at the first
 * NUL, ask Windows for the length, refuse what exceeds capacity, convert, drop the terminator.
 * Their output is empty whenever they return false.
 */
#include "platform/codepage.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zup::platform {

namespace {

const wchar_t* as_wchar(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

bool ansi_to_utf16(std::string_view ansi, std::u16string& out, size_t capacity) {
    out.clear();
    // Without a NUL, find gives npos and the whole view is taken. The copy supplies the terminator
    // that the length of -1 below relies on and a view may lack.
    const std::string source(ansi.substr(0, ansi.find('\0')));
    const int needed = MultiByteToWideChar(CP_ACP, 0, source.c_str(), -1, nullptr, 0);
    // The length includes the terminator, so "abc" needs a capacity of 4. Empty text needs 1 and
    // succeeds with an empty result.
    if (needed <= 0 || static_cast<size_t>(needed) > capacity) return false;
    out.resize(static_cast<size_t>(needed));
    const int done = MultiByteToWideChar(CP_ACP, 0, source.c_str(), -1, reinterpret_cast<wchar_t*>(out.data()), needed);
    if (done <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(done) - 1);  // without the terminator
    return true;
}

bool utf16_to_ansi(std::u16string_view wide, std::string& out, size_t capacity) {
    out.clear();
    const std::u16string source(wide.substr(0, wide.find(u'\0')));
    // Characters the code page lacks are replaced by a default one, and the null last argument
    // means this goes unreported.
    const int needed = WideCharToMultiByte(CP_ACP, 0, as_wchar(source), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || static_cast<size_t>(needed) > capacity) return false;
    out.resize(static_cast<size_t>(needed));
    const int done = WideCharToMultiByte(CP_ACP, 0, as_wchar(source), -1, out.data(), needed, nullptr, nullptr);
    if (done <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(done) - 1);
    return true;
}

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

std::string oem_to_ansi(std::string_view oem) {
    std::string out(oem);
    if (!out.empty()) OemToCharBuffA(out.c_str(), out.data(), static_cast<DWORD>(out.size()));
    return out;
}

std::string ansi_to_oem(std::string_view ansi) {
    std::string out(ansi);
    if (!out.empty()) CharToOemBuffA(out.c_str(), out.data(), static_cast<DWORD>(out.size()));
    return out;
}

char upper_oem_char(char c) {
    char ansi = c;
    // CharUpperBuffA expects ANSI, hence the detour through that code page and back.
    OemToCharBuffA(&c, &ansi, 1);
    CharUpperBuffA(&ansi, 1);
    char oem = ansi;
    CharToOemBuffA(&ansi, &oem, 1);
    return oem;
}

char upper_ansi_char(char c) {
    CharUpperBuffA(&c, 1);
    return c;
}

int compare_ansi_nocase(std::string_view a, std::string_view b) {
    // NORM_IGNORECASE | SORT_STRINGSORT
    const int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a.data(),
                                      static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    // CompareStringA returns 1, 2 or 3 for less, equal or greater, and 0 for failure; subtracting
    // 2 gives -1, 0 or 1.
    if (result != 0) return result - 2;
    // The call failed (an invalid locale): fall back to the bytes.
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

void ansi_lead_bytes(bool lead[256], bool* multibyte) {
    // Indexed by byte value from 0 to 255, so a plain char must be made unsigned before it is
    // looked up.
    for (int c = 0; c < 256; ++c) lead[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != 0;
    CPINFO info{};
    *multibyte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

bool ansi_is_utf8() { return GetACP() == CP_UTF8; }

bool set_oem_code_page(int) { return false; }

int oem_code_page() { return static_cast<int>(GetOEMCP()); }

}  // namespace zup::platform
