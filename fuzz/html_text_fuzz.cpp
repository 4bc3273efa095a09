// Arbitrary bytes as a Text or License of the setup script: the HTML test, both conversions,
// the document, the plain-text fallback and the terminal's text. The outputs must stay within
// the sizes the pane's buffers assume.
#include <cstdint>
#include <string>
#include <string_view>

#include "html/html_text.h"
#include "shell/console/terminal_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool is_html = zup::looks_like_html(text);
    // Markup only ever shrinks into plain text.
    if (zup::html_to_plain(text).size() > size) __builtin_trap();
    // Every byte grows into six at most ("&nbsp;"), after a fixed style element.
    if (zup::plain_to_html(text).size() > 6 * size + 256) __builtin_trap();
    const std::string document = zup::build_html_document(text, false);
    if (document.size() > 6 * size + 256) __builtin_trap();
    const std::string utf8 = zup::build_html_document(text, true);
    if (utf8.empty()) __builtin_trap();
    (void)is_html;
    if (zup::plain_text_for_display(text).size() > 6 * size + 256) __builtin_trap();
    // The terminal shares the entity decoding; its longest growth is "<li>" as a line end and
    // "  * ".
    if (zup::terminal_text(std::string(text)).size() > 2 * size) __builtin_trap();
    return 0;
}
