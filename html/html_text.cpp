/*
 * Converts a text between plain and HTML form and wraps it as a document for a browser. The test
 * for a closing tag decides the route: a text without one gets its blank lines and repeated spaces
 * turned into markup, while in a text that has one, line breaks count as spaces. Display as plain
 * text chains both conversions for unmarked text, so either kind of input ends up laid out by the
 * same rules.
 */
#include "html/html_text.h"

#include <cstdint>

#include "support/charset.h"

namespace zup {

namespace {

constexpr std::string_view kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
constexpr std::string_view kHead = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
constexpr std::string_view kHeadCharset = "utf-8\"></head>";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Tag names are matched without case, as the script author may write them either way.
bool starts_with_nocase(std::string_view text, size_t pos, std::string_view tag) {
    // pos must not lie past the end, or the unsigned difference wraps and the length test passes.
    return text.size() - pos >= tag.size() && compare_nocase_n(text.substr(pos), tag, tag.size()) == 0;
}

size_t find_nocase(std::string_view text, size_t pos, std::string_view tag) {
    for (; pos < text.size(); ++pos) {
        if (text[pos] == tag[0] && starts_with_nocase(text, pos, tag)) return pos;
    }
    return std::string_view::npos;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A '<' opens markup only before a letter, '/', '!' or '?'; otherwise it is a character of the
// text ("a < b"), as the browser shows it.
bool opens_markup(std::string_view text, size_t pos) {
    if (pos + 1 >= text.size()) return false;
    const char next = text[pos + 1];
    return is_ascii_letter(next) || next == '/' || next == '!' || next == '?';
}

}  // namespace

bool looks_like_html(std::string_view text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '<' || text[i + 1] != '/') continue;
        // The '>' must come within 18 bytes after "</", so "</p>" counts while "<br>" alone or "a
        // </ b" does not.
        for (size_t j = i + 2; j <= i + 19 && j < text.size(); ++j) {
            if (text[j] == '>') return true;
        }
    }
    return false;
}

std::string plain_to_html(std::string_view text) {
    std::string out;
    out.reserve(kStyle.size() + text.size() + text.size() / 4);
    out += kStyle;
    size_t pos = 0;
    while (pos < text.size()) {
        // A single pair is copied as it stands; three in a row give two "<br>".
        if (text.substr(pos, 4) == "\r\n\r\n") {
            // A blank line: every pair of the run after the first is one <br>.
            while (text.substr(pos + 2, 2) == "\r\n") {
                out += "<br>";
                pos += 2;
            }
            pos += 2;
        } else if (text[pos] == ' ' && pos > 0 && text[pos - 1] == ' ') {
            // The first space of a run stays ordinary: three give one space and two entities.
            out += "&nbsp;";
            ++pos;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

std::string html_to_plain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const bool is_html = looks_like_html(text);
    const auto ends_in_space = [&out] { return !out.empty() && out.back() == ' '; };
    size_t pos = 0;
    while (pos < text.size()) {
        // Text up to the next markup.
        while (pos < text.size() && !(text[pos] == '<' && opens_markup(text, pos))) {
            const char c = text[pos];
            if (is_html && (c == '\r' || c == '\n')) {
                if (!ends_in_space()) out += ' ';
                ++pos;
                continue;
            }
            if (is_html && c == '&') {
                // An entity ends at the first ';' within 19 bytes; without one the '&' is text.
                const size_t semicolon = text.substr(pos + 1, 19).find(';');
                if (semicolon != std::string_view::npos) {
                    // The entity is dropped, not decoded: "a&amp;b" becomes "ab". The semicolon is
                    // counted from the byte after '&', hence the 2.
                    pos += semicolon + 2;
                    continue;
                }
            }
            if (c == ' ' && ends_in_space()) {
                ++pos;
                continue;
            }
            out += c;
            ++pos;
        }
        if (pos >= text.size()) break;
        // A replacement is never longer than its tag, which keeps the result within the size of
        // the input. The tag itself is skipped below, and one without '>' takes the rest of the
        // text with it.
        if (starts_with_nocase(text, pos, "</p>")) out += "\r\n\r\n";
        if (starts_with_nocase(text, pos, "<br>")) out += "\r\n";
        if (starts_with_nocase(text, pos, "<style>")) {
            const size_t end = find_nocase(text, pos, "</style>");
            pos = end == std::string_view::npos ? text.size() : end + 8;
        } else {
            const size_t end = text.find('>', pos);
            pos = end == std::string_view::npos ? text.size() : end + 1;
        }
    }
    return out;
}

std::string build_html_document(std::string_view text, bool use_utf8) {
    return build_html_document(text, use_utf8, SIZE_MAX);
}

std::string build_html_document(std::string_view text, bool use_utf8, size_t utf8_capacity) {
    // Asked of the text before wrapping, since the added "</html>" would make any text pass.
    const bool is_html = looks_like_html(text);
    std::string document = "<html>";
    size_t charset_pos = std::string::npos;
    if (use_utf8) {
        document += kHead;
        charset_pos = document.size();
        document += kHeadCharset;
    }
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    if (starts_with_nocase(text, start, "<html>")) {
        // A complete document of its own: its "<html>" is already written, and it closes itself.
        document += text.substr(start + 6);
    } else {
        document += text;
        document += "</html>";
    }
    if (!is_html) {
        document = plain_to_html(document);
        // The style element goes in front, so the position moves by its size. The head holds no
        // double space or blank line, so nothing before the position grows.
        if (charset_pos != std::string::npos) charset_pos += kStyle.size();
    }
    if (!use_utf8) return document;

    std::u16string wide;
    std::string utf8;
    // If either conversion fails, the ANSI document is returned with "utf-8" turned into "_tf-8".
    if (ansi_to_wide(document, wide, 2 * (document.size() + 1)) && wide_to_utf8(wide, utf8, utf8_capacity)) {
        return std::string(kUtf8Mark) + utf8;
    }
    // The browser must not read the ANSI bytes as UTF-8.
    document[charset_pos] = '_';
    return document;
}

std::string plain_text_for_display(std::string_view text) {
    if (looks_like_html(text)) return html_to_plain(text);
    // The style element added here makes the second step treat the text as HTML, and is then
    // skipped itself. "a\r\nb" comes out as "a b", and a blank line as one line break.
    return html_to_plain(plain_to_html(text));
}

}  // namespace zup
