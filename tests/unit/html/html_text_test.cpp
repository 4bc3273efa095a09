#include <gtest/gtest.h>

#include <string>

#include "html/html_text.h"

namespace zup {
namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kUtf8Head = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

TEST(HtmlText, LooksLikeHtmlNeedsAClosingTag) {
    struct Case {
        const char* text;
        bool html;
    };
    const Case cases[] = {
        {"Some <b>bold</b> words", true},
        {"</p>", true},
        {"</>", true},                                   // '>' two bytes after '<'
        {"x</abcdefghijklmnopq>", true},                 // '>' 19 bytes after '<'
        {"x</abcdefghijklmnopqr>", false},               // 20 bytes: too far
        {"if a < b and c > d then", false},              // comparison signs
        {"line one<br>line two<br><BR>", false},         // opening tags only
        {"a </ b", false},
        {"", false},
        {"<", false},
    };
    for (const Case& c : cases) EXPECT_EQ(looks_like_html(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlKeepsParagraphsAndSpaceRuns) {
    struct Case {
        const char* text;
        const char* body;  // what follows the style element
    };
    const Case cases[] = {
        {"One\r\nTwo\r\n\r\nThree", "One\r\nTwo<br>Three"},
        {"a\r\n\r\n\r\n\r\nb", "a<br><br><br>b"},            // four breaks, three <br>
        {"a\r\n\r\n", "a<br>"},
        {"two   spaces", "two &nbsp;&nbsp;spaces"},
        {"one space", "one space"},
        {" lead", " lead"},
        {"  lead", " &nbsp;lead"},
        {"a\n\nb\r\rc", "a\n\nb\r\rc"},                      // only CR LF pairs count
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_to_html(c.text), kStyle + c.body) << c.text;
}

TEST(HtmlText, HtmlToPlain) {
    struct Case {
        const char* text;
        const char* plain;
    };
    const Case cases[] = {
        {"<style>p{x}</style>Text<br>More</p>End", "Text\r\nMore\r\n\r\nEnd"},
        {"<STYLE>p{x}</Style>Text</P>", "Text\r\n\r\n"},
        // HTML: source line breaks are spaces, runs collapse, none at the start of a line.
        {"</b>one\r\ntwo   three", "one two three"},
        {"</b>\r\nstart", "start"},
        // A '&' without a ';' near enough is text.
        {"</b>fish & chips", "fish & chips"},
        {"</b>a&bcdefghijklmnopqrstuvwxyz;b", "a&bcdefghijklmnopqrstuvwxyz;b"},
        // Plain: line breaks and entities stay, spaces still collapse.
        {"one\r\ntwo &amp;  x", "one\r\ntwo &amp; x"},
        // An unclosed tag or style runs to the end.
        {"</b>ok<b unclosed", "ok"},
        {"</b>ok<style>never closed", "ok"},
        // A '<' that opens no markup is a character, as in the browser.
        {"</b>if a < b then", "if a < b then"},
        {"x <= y", "x <= y"},
        {"end<", "end<"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(html_to_plain(c.text), c.plain) << c.text;
}

TEST(HtmlText, HtmlToPlainDecodesEntities) {
    struct Case {
        const char* text;
        const char* plain;
    };
    const Case cases[] = {
        {"<p>these terms &amp; conditions</p>", "these terms & conditions\r\n\r\n"},
        {"</b>A&amp;B &lt;C&gt; &quot;q&quot; &apos;s&#39;", "A&B <C> \"q\" 's'"},
        {"</b>&#65;&#x42;&#X43;&#0067;", "ABCC"},
        // A non-breaking space is a space that does not collapse.
        {"</b>a&nbsp;&nbsp; b", "a   b"},
        // Beyond ASCII, in the ANSI code page (UTF-8 here).
        {"</b>&copy; &euro;&hellip; &auml;&szlig; &#228;&#x20AC;",
         "\xC2\xA9 \xE2\x82\xAC\xE2\x80\xA6 \xC3\xA4\xC3\x9F \xC3\xA4\xE2\x82\xAC"},
        {"</b>&#x1F600;", "\xF0\x9F\x98\x80"},
        // What names nothing is text, as the browser shows it: unknown names, names in the wrong
        // case, control characters, surrogates, code points past Unicode, an empty number.
        {"</b>&entity; &AMP; &#7; &#xD800; &#x110000; &#; &#x; &#12a;",
         "&entity; &AMP; &#7; &#xD800; &#x110000; &#; &#x; &#12a;"},
        {"</b>&&amp;", "&&"},
        // The ';' must stand among the 19 bytes after the '&': 19th, then 20th.
        {"</b>&#00000000000000065;", "A"},
        {"</b>&#000000000000000065;", "&#000000000000000065;"},
    };
    for (const Case& c : cases) EXPECT_EQ(html_to_plain(c.text), c.plain) << c.text;
}

TEST(HtmlText, HtmlToPlainBreaksLinesAtBlocks) {
    struct Case {
        const char* text;
        const char* plain;
    };
    const Case cases[] = {
        // A heading ends its line; the paragraph after it starts a new one.
        {"<h1>Licence</h1><p>Read this.</p>", "Licence\r\nRead this.\r\n\r\n"},
        {"<h2>Title</h2>\r\n<p>\r\nText \r\n</p>\r\nEnd", "Title\r\nText\r\n\r\nEnd"},
        {"</b>Intro<h6 class=x>Six</H6>after", "Intro\r\nSix\r\nafter"},
        {"<div>a</div><DIV>b</div>c", "a\r\nb\r\nc"},
        {"<ul><li>one</li><li>two</li></ul>", "one\r\ntwo\r\n"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\r\nc\r\n"},
        // Every <br> is a line break, written in any of its forms.
        {"</b>a<br>b<BR/>c<br />d<br><br>e", "a\r\nb\r\nc\r\nd\r\n\r\ne"},
        // A paragraph opened after text starts a line; only its end leaves a blank line.
        {"</b>Intro<p>Body</p>", "Intro\r\nBody\r\n\r\n"},
        // Names that only begin like a block element's are inline.
        {"</b>a<b>b</b><param>c<hr>d<pre>e<tbody>f<dl>g<html>h", "abcdefgh"},
        // The built-in introduction: items with two breaks between them.
        {"<ul><li>Press <b>Install</b> button.</li><br><br><lI>If the folder</lI></ul>",
         "Press Install button.\r\n\r\n\r\nIf the folder\r\n"},
        // A tag the text ends in before its '>' goes without a trace: "</p" made a blank line,
        // more bytes than the text had.
        {"></p", ">"},
        {"</b>a<br", "a"},
        {"</b>a<style", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(html_to_plain(c.text), c.plain) << c.text;
}

TEST(HtmlText, DocumentWrapsTextAndDeclaresUtf8) {
    // HTML stays as written inside <html>.
    EXPECT_EQ(build_html_document("<b>x</b>", false), "<html><b>x</b></html>");
    EXPECT_EQ(build_html_document("<b>x</b>", true), "\xEF\xBB\xBF<html>" + kUtf8Head + "<b>x</b></html>");
    // A complete document: its own <html> and leading spaces are not copied, nothing is added.
    EXPECT_EQ(build_html_document("  <HTML><body>x</body></HTML>", false), "<html><body>x</body></HTML>");
    // Plain text: the style element comes first, in front of <html>.
    EXPECT_EQ(build_html_document("a\r\n\r\nb  c", false), kStyle + "<html>a<br>b &nbsp;c</html>");
    EXPECT_EQ(build_html_document("a", true), "\xEF\xBB\xBF" + kStyle + "<html>" + kUtf8Head + "a</html>");
}

TEST(HtmlText, DocumentConvertsAnsiToUtf8) {
    // The ANSI code page is UTF-8 on POSIX, so the bytes come through as they are.
    const std::string text = "</b>Gr\xC3\xBC\xC3\x9F" "e";
    const std::string document = build_html_document(text, true);
    EXPECT_EQ(document.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(document.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);
}

TEST(HtmlText, FailedConversionSpoilsTheCharset) {
    const std::string html = build_html_document("<b>x</b>", true, 10);
    EXPECT_EQ(html, "<html>" + std::string(kUtf8Head).replace(kUtf8Head.find("utf-8"), 1, "_") + "<b>x</b></html>");
    // In a plain text the style element moved the meta element on; the mark still lands on it.
    const std::string plain = build_html_document("x", true, 10);
    EXPECT_NE(plain.find("charset=_tf-8"), std::string::npos) << plain;
    EXPECT_EQ(plain.substr(0, kStyle.size()), kStyle);
}

TEST(HtmlText, PlainTextForDisplay) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // Paragraph lines flow together; a blank line gives one line break.
        {"One\r\nTwo\r\n\r\nThree", "One Two\r\nThree"},
        // Runs of spaces stay, as the browser keeps them (plain_to_html made them &nbsp;).
        {"a    b", "a    b"},
        {"if a < b and c > d", "if a < b and c > d"},
        {"<b>Bold</b> and&nbsp;more<br>next", "Bold and more\r\nnext"},
        {"<h1>Welcome</h1>\r\n<p>This installs <b>Demo</b>.</p>", "Welcome\r\nThis installs Demo.\r\n\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_text_for_display(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace zup
