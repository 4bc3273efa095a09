#include "shell/localisation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/texts.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

// The marker is spelt in two pieces here as in the program, so that no binary holds it whole.
const std::string kMarker = std::string("**") + "*messages***";

std::string table_of(const std::string& raw) { return decode_translation_table(raw); }

TEST(Localisation, KeysAreCrc32OfKindContextAndText) {
    EXPECT_EQ(translation_key(kTextKindString, {}, "Close"), "28968711");
    EXPECT_EQ(translation_key(kTextKindDialog, "STARTDLG", "&Destination folder"), "858e1138");
    // The scale entry is the dialog's name with an empty text.
    EXPECT_EQ(translation_key(kTextKindDialog, "STARTDLG", ""), "3478d231");
    // The ampersand of a control text is part of its key.
    EXPECT_NE(translation_key(kTextKindDialog, "STARTDLG", "Destination folder"),
              translation_key(kTextKindDialog, "STARTDLG", "&Destination folder"));
}

TEST(Localisation, LookupInDecodedTable) {
    const std::string key = translation_key(kTextKindString, {}, "Close");
    struct Case {
        std::string raw;
        std::string expected;
    };
    const Case cases[] = {
        {kMarker + "\r\n" + key + "=\"Schliessen\"\r\n", "Schliessen"},
        // LF line ends, blank lines and comments between entries.
        {kMarker + "\n\n; a comment\n\n\n" + key + "=\"Zu\"\nffffffff=\"x\"", "Zu"},
        // An escaped quote stays: the text ends at the entry's last quote.
        {kMarker + "\r\n" + key + "=\"Sag \\\"Hallo\\\"\"\r\n", "Sag \"Hallo\""},
        // Escapes: LF, TAB and backslash; an unknown escape keeps its backslash.
        {kMarker + "\n" + key + "=\"a\\nb\\tc\\\\d\\qe\"\n", "a\nb\tc\\d\\qe"},
        // The last entry without a line end; one without its closing quote runs to its end.
        {kMarker + "\n" + key + "=\"Ende\"", "Ende"},
        {kMarker + "\n" + key + "=\"offen\nnext", "offen"},
        // Not an entry: no quote after the '=', upper-case key, key not at the line start.
        {kMarker + "\n" + key + "=Zu\n", "Close"},
        {kMarker + "\n 28968711=\"Zu\"\n", "Close"},
        // A NUL ends the table.
        {kMarker + "\n" + std::string(1, '\0') + key + "=\"Zu\"\n", "Close"},
        {"", "Close"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup_translation(table_of(c.raw), "Close", {}, kTextKindString, kStringTextCapacity), c.expected)
            << c.raw;
}

TEST(Localisation, LongEntriesAreCutToTheBuffer) {
    const std::string key = translation_key(kTextKindString, {}, "Close");
    const std::string long_text(400, 'x');
    EXPECT_EQ(lookup_translation(table_of(key + "=\"" + long_text + "\"\n"), "Close", {}, kTextKindString, 256),
              std::string(255, 'x'));
    // The last entry of a table gives 255 bytes at most, before the cut at its quote.
    EXPECT_EQ(lookup_translation(table_of(key + "=\"" + long_text + "\""), "Close", {}, kTextKindString, 1024),
              std::string(255, 'x'));
    // A cut never splits a character: 'x' and 127 two-byte characters, cut to 255 bytes.
    std::string wide_chars = "x";
    for (int i = 0; i < 127; ++i) wide_chars += "\xC3\xA4";
    const std::string cut = lookup_translation(table_of(key + "=\"" + wide_chars + "\"\n"), "Close", {},
                                               kTextKindString, 256);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(lookup_translation(table_of(key + "=\"" + wide_chars + "\"\n"), "Close", {}, kTextKindString, 255)
                  .size(),
              253u);
}

TEST(Localisation, DialogScale) {
    struct Case {
        const char* entry;
        int horizontal;
        int vertical;
        bool scaling;
    };
    const Case cases[] = {
        {"150*100", 150, 100, true},  {"100*100", 100, 100, false}, {"120", 100, 100, false},
        {"", 100, 100, false},        {"*80", 0, 80, true},         {"90*", 90, 0, true},
        {"99999999999*5", kMaxScale, 5, true},
    };
    for (const Case& c : cases) {
        const DialogScale scale = parse_dialog_scale(c.entry);
        EXPECT_EQ(scale.horizontal, c.horizontal) << c.entry;
        EXPECT_EQ(scale.vertical, c.vertical) << c.entry;
        EXPECT_EQ(scale.scaling(), c.scaling) << c.entry;
    }
}

TEST(Localisation, WideningByHalfKeepsHeights) {
    // A dialog at (100, 50) with a 3-pixel frame and a 20-pixel caption, client area 300 x 200.
    const Rect window{100, 50, 100 + 306, 50 + 226};
    const Rect client{0, 0, 300, 200};
    const DialogLayout layout = dialog_layout(parse_dialog_scale("150*100"), window, client, 3);
    EXPECT_EQ(layout.border_width, 7);
    EXPECT_EQ(layout.border_height, 27);
    const Rect size = scaled_dialog_size(layout, client);
    EXPECT_EQ(size.right, 450 + 7);
    EXPECT_EQ(size.bottom, 200 + 27);
    // A control at client (10, 40), 100 x 20: its screen rectangle starts at (103 + 10, 73 + 40).
    const Rect child = scaled_child_rect(layout, Rect{113, 113, 213, 133});
    EXPECT_EQ(child.left, 15);
    EXPECT_EQ(child.top, 89 - 50);  // 113 - 50 - (27 - 3)
    EXPECT_EQ(child.width(), 151);
    EXPECT_EQ(child.height(), 21);
}

TEST(Localisation, LoadTextTranslatesThroughARingOfEight) {
    set_localisation_table(table_of(translation_key(kTextKindString, {}, "Close") + "=\"Schliessen\"\n"));
    EXPECT_EQ(load_text(kTextClose), "Schliessen");
    EXPECT_EQ(load_text(kTextError), "Error");  // no entry: English
    const char* first = load_text_buffer(kTextClose);
    EXPECT_STREQ(first, "Schliessen");
    for (int i = 0; i < 7; ++i) load_text_buffer(kTextBytes);
    EXPECT_STREQ(first, "Schliessen");  // eight calls on, still there
    const char* ninth = load_text_buffer(kTextSelectFolder);
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "Select destination folder");
    set_localisation_table({});
    EXPECT_EQ(load_text(kTextClose), "Close");
}

class TableSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (fs::temp_directory_path() / ("zup_loc_" + std::to_string(getpid()))).string();
    }
    void TearDown() override { fs::remove(path_); }

    // A file of filler bytes with the given texts at the given offsets.
    void write_file(size_t size, std::initializer_list<std::pair<size_t, std::string>> parts) {
        std::string data(size, 'A');
        for (const auto& [offset, text] : parts) data.replace(offset, text.size(), text);
        std::ofstream(path_, std::ios::binary) << data;
    }
    bool found_at_start(const std::string& start) {
        std::string raw;
        return find_translation_table(path_, raw) && raw.compare(0, start.size(), start) == 0;
    }

    std::string path_;
};

TEST_F(TableSearchTest, MarkerAnywhereBeforeTheArchive) {
    const std::string entry = kMarker + "\r\n12345678=\"x\"";
    write_file(100, {{0, entry}});
    EXPECT_TRUE(found_at_start(entry));
    // Across the boundary of the first two reads: only the overlap finds it.
    write_file(20000, {{8185, entry}});
    EXPECT_TRUE(found_at_start(entry));
    // The last place the 64th read still tests.
    const size_t last = 64 * (kTableSearchRead - kTableSearchOverlap);
    write_file(last + 200, {{last - kTableSearchOverlap, entry}});
    EXPECT_TRUE(found_at_start(entry));
}

TEST_F(TableSearchTest, NoTableWhereTheSearchEnds) {
    const std::string entry = kMarker + "\r\n12345678=\"x\"";
    // Beyond the 64 rounds (about 512 KiB).
    write_file(600 * 1024, {{520 * 1024, entry}});
    EXPECT_FALSE(found_at_start(entry));
    // After the archive's marker.
    write_file(20000, {{5000, std::string("Zup!\x1A\x07\x00", 7)}, {9000, entry}});
    EXPECT_FALSE(found_at_start(entry));
    // A file too short to test, and no file at all.
    write_file(10, {});
    EXPECT_FALSE(found_at_start(""));
    fs::remove(path_);
    EXPECT_FALSE(found_at_start(""));
}

TEST_F(TableSearchTest, TableIsReadUpTo64KiB) {
    std::string body = kMarker + "\n";
    body += std::string(70000 - body.size(), 'b');
    write_file(80000, {{1000, body}});
    std::string raw;
    ASSERT_TRUE(find_translation_table(path_, raw));
    EXPECT_EQ(raw.size(), kTableMaxSize);
}

}  // namespace
}  // namespace zup
