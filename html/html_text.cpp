#include "html/html_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The named entities the fallback knows, the common ones of licence texts, in the order of
// their characters in kEntityCodes.
constexpr char kEntityNames[] =
    "amp\0lt\0gt\0quot\0apos\0nbsp\0copy\0reg\0trade\0euro\0hellip\0mdash\0ndash\0bull\0laquo\0raquo\0"
    "lsquo\0rsquo\0ldquo\0rdquo\0deg\0sect\0auml\0ouml\0uuml\0Auml\0Ouml\0Uuml\0szlig\0eacute\0egrave\0"
    "agrave\0ccedil";
// A non-breaking space is a plain space here: the ANSI code page may lack the character.
constexpr char16_t kEntityCodes[] = {'&',    '<',    '>',    '"',    '\'',   ' ',    0xA9,   0xAE,   0x2122,
                                     0x20AC, 0x2026, 0x2014, 0x2013, 0x2022, 0xAB,   0xBB,   0x2018, 0x2019,
                                     0x201C, 0x201D, 0xB0,   0xA7,   0xE4,   0xF6,   0xFC,   0xC4,   0xD6,
                                     0xDC,   0xDF,   0xE9,   0xE8,   0xE0,   0xE7};
static_assert(sizeof(kEntityCodes) / sizeof(kEntityCodes[0]) ==
                  static_cast<size_t>(std::count(kEntityNames, kEntityNames + sizeof(kEntityNames), '\0')),
              "one character per entity name");

// What tags do to the text around them.
constexpr char kTagBreak = 1;   // br: a line end
constexpr char kTagBlock = 2;   // a block element: its start and end end the line
constexpr char kTagCell = 3;    // a table cell: a space
constexpr char kTagHidden = 4;  // not shown at all, up to its end tag
struct Tag {
    char name[7];
    char kind;
};
constexpr Tag kTags[] = {{"br", kTagBreak},     {"p", kTagBlock},      {"div", kTagBlock},    {"li", kTagBlock},
                         {"tr", kTagBlock},     {"h1", kTagBlock},     {"h2", kTagBlock},     {"h3", kTagBlock},
                         {"h4", kTagBlock},     {"h5", kTagBlock},     {"h6", kTagBlock},     {"td", kTagCell},
                         {"th", kTagCell},      {"style", kTagHidden}, {"script", kTagHidden}, {"title", kTagHidden}};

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

size_t decode_entity(std::string_view text, size_t pos, std::string& out) {
    // An entity ends at the first ';' among the 19 bytes after its '&'.
    const size_t last = std::min(text.size(), pos + 20);
    size_t semicolon = pos + 1;
    while (semicolon < last && text[semicolon] != ';') ++semicolon;
    if (semicolon == last) return 0;
    const std::string_view name(text.data() + pos + 1, semicolon - pos - 1);
    uint32_t code = 0;
    if (name.size() >= 2 && name[0] == '#') {
        // &#NN; in decimal, &#xNN; in hexadecimal.
        const bool hex = (name[1] | 0x20) == 'x';
        if (name.size() == (hex ? 2u : 1u)) return 0;
        for (size_t i = hex ? 2 : 1; i < name.size(); ++i) {
            uint32_t digit = static_cast<uint32_t>(name[i] - '0');
            if (digit > 9) {
                digit = static_cast<uint32_t>((name[i] | 0x20) - 'a') + 10;
                if (!hex || digit < 10 || digit > 15) return 0;
            }
            code = code * (hex ? 16 : 10) + digit;
            if (code > 0x10FFFF) return 0;
        }
        // Control characters and halves of surrogate pairs are no text.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code < 0xE000)) return 0;
    } else {
        const char* known = kEntityNames;
        for (const char16_t character : kEntityCodes) {
            const size_t length = std::strlen(known);
            if (name == std::string_view(known, length)) code = character;
            known += length + 1;
        }
        if (code == 0) return 0;
    }
    // As UTF-16 (a surrogate pair beyond the first plane), then in the ANSI code page.
    char16_t wide[2] = {static_cast<char16_t>(code), 0};
    if (code >= 0x10000) {
        wide[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        wide[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
    std::string narrow;
    if (!wide_to_ansi(std::u16string_view(wide, code >= 0x10000 ? 2 : 1), narrow)) return 0;
    out += narrow;
    return semicolon - pos + 1;
}

std::string html_to_plain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const bool is_html = looks_like_html(text);
    // HTML: white space of the source seen since the last character; it is one space before the
    // next character unless a line starts there.
    bool space = false;
    // The line ends at the end of the output that tags made.
    size_t line_ends = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != '<' || !opens_markup(text, pos)) {
            ++pos;
            if (is_html && (c == ' ' || c == '\r' || c == '\n' || c == '\t')) {
                space = true;
                continue;
            }
            if (space && !out.empty() && line_ends == 0) out += ' ';
            space = false;
            line_ends = 0;
            // An unknown entity, or a '&' without a ';' near enough, is text.
            const size_t taken = is_html && c == '&' ? decode_entity(text, pos - 1, out) : 0;
            if (taken != 0)
                pos += taken - 1;
            else if (c != ' ' || out.empty() || out.back() != ' ')
                out += c;
            continue;
        }
        // A tag cut off by the end of the text does nothing: it goes with the rest of the text
        // (so the output never outgrows the text, as "</p" would by its blank line).
        if (text.find('>', pos) == std::string_view::npos) break;
        // The tag's name in lower case: the letters and digits after "<" or "</" (the first 8,
        // more than any name in kTags has).
        size_t at = pos + 1;
        const bool closing = text[at] == '/';
        if (closing) ++at;
        char letters[8];
        size_t length = 0;
        for (; at < text.size() && (is_ascii_letter(text[at]) || (text[at] >= '0' && text[at] <= '9')); ++at)
            if (length < sizeof(letters)) letters[length++] = static_cast<char>(text[at] | 0x20);
        const std::string_view name(letters, length);
        char kind = 0;
        for (const Tag& tag : kTags)
            if (name == tag.name) kind = tag.kind;
        if (kind == kTagHidden && !closing) {
            // Everything up to the element's end goes.
            do
                pos = text.find("</", pos + 1);
            while (pos != std::string_view::npos && !starts_with_nocase(text, pos + 2, name));
            if (pos == std::string_view::npos) pos = text.size();
        } else if (kind == kTagCell) {
            space = true;
        } else if (kind == kTagBreak || (kind == kTagBlock && !out.empty())) {
            // Every <br> is one more line end; a block ends the line unless it has just ended,
            // and the end of a paragraph leaves a blank line.
            space = false;
            const size_t wanted = kind == kTagBreak ? line_ends + 1 : closing && name == "p" ? 2 : 1;
            for (; line_ends < wanted; ++line_ends) out += "\r\n";
        }
        const size_t end = text.find('>', pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    return out;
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
