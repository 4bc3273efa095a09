// The setup script's Text and License texts as HTML for the browser pane, and back to plain
// text where no browser can show them. Texts are narrow strings in the ANSI code page; the
// operations work on bytes and compare tags without case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zup {

// True when the text holds a closing tag: a "</" with a '>' from 2 to 19 bytes after the '<'.
// Opening tags alone ("<br>" line breaks, comparison signs) leave a text plain.
bool looks_like_html(std::string_view text);

// Plain text as HTML that keeps its paragraphs and runs of spaces: a style element first, then
// the text with k >= 2 consecutive "\r\n" turned into k - 1 "<br>" (a single "\r\n" stays and
// lets the lines of a paragraph flow together) and each space after a space as "&nbsp;".
std::string plain_to_html(std::string_view text);

// The character of the entity whose '&' is at text[pos], appended to out in the ANSI code page:
// the common named ones, &#NN; and &#xNN;. Returns the bytes the entity takes, 0 when there is
// none (an unknown name, no ';' within 19 bytes, a control character).
size_t decode_entity(std::string_view text, size_t pos, std::string& out);

// The text without its markup, for an ordinary window: tags dropped ("<br>" and block elements
// h1-h6, p, div, li, tr end the line, "</p>" leaves a blank line, style, script and title go
// whole), runs of spaces collapsed; for HTML the line breaks of the source are spaces, none
// starts a line, and entities become their characters.
std::string html_to_plain(std::string_view text);

// The document the browser pane loads: the text inside "<html>" (a text that starts with its
// own "<html>" is taken as the whole document), plain text converted first. With use_utf8 the
// head declares UTF-8 and the document is converted from the ANSI code page and starts with the
// byte-order mark; should the conversion fail (or need more than utf8_capacity bytes), the
// declared charset is spoiled ("_tf-8") and the document stays in the ANSI code page.
std::string build_html_document(std::string_view text, bool use_utf8, size_t utf8_capacity = SIZE_MAX);

// What the text control shows when the browser cannot: html_to_plain of the text, a plain text
// having gone through plain_to_html first, so that it comes out as the browser shows it: the
// lines of a paragraph flowing together, paragraphs ended by single line breaks, runs of
// spaces kept.
std::string plain_text_for_display(std::string_view text);

}  // namespace zup
