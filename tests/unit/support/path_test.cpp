/*
 * Checks the path helpers with tables whose rows pair a name with the offset, the cut or the
 * rewritten text expected for it. Backslashes, slashes, drive letters and server names are mixed,
 * because archive names may use them all. The safe-path tests also test properties of the result,
 * so a wrong expected string in a row would not hide a path that leads up. Helpers that edit a
 * name do so in place, and the volume tests rely on that to walk through several volumes. One test
 * replaces the process-wide lead-byte table and has to put it back for the tests after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/charset.h"
#include "support/path.h"

namespace zup {
namespace {

// In the tables below this means that a name has no extension.
constexpr size_t npos = std::string::npos;

// A component of dots and spaces with two dots or more.
bool has_parent_component(const std::string& path) {
    size_t begin = 0;
    // Runs one step past the last character, so the end of the text closes the final component as
    // a separator would.
    for (size_t pos = 0; pos <= path.size(); ++pos) {
        if (pos < path.size() && !is_separator(path[pos])) continue;
        const std::string part = path.substr(begin, pos - begin);
        // An empty component passes the first condition too, but it has no dots and is not
        // counted. ".. " and ". ." count as leading up; "." and "..hidden" do not.
        if (part.find_first_not_of(". ") == npos && std::count(part.begin(), part.end(), '.') >= 2) return true;
        begin = pos + 1;
    }
    return false;
}

TEST(PathParts, NameFolderExtension) {
    struct Case {
        const char* path;
        size_t name;
        size_t extension;
        const char* folder;
    };
    // Offsets are in bytes, and the extension offset is that of the dot. In "dir.d\file" the only
    // dot belongs to the folder, so there is no extension, while ".hidden" is all extension. "C:\"
    // has its name at 3, the end of the text, which means an empty name.
    const Case cases[] = {
        {"C:file", 2, npos, "C:"},
        {"C:\\", 3, npos, "C:\\"},
        {"a/b\\c.txt", 4, 5, "a/b\\"},
        {"dir.d\\file", 6, npos, "dir.d\\"},
        {"file.tar.gz", 0, 8, ""},
        {"", 0, npos, ""},
        {".hidden", 0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_part(c.path), c.name) << c.path;
        EXPECT_EQ(get_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(get_folder_part(c.path), c.folder) << c.path;
    }
    EXPECT_EQ(name_part_w(u"C:x"), 2u);
    EXPECT_EQ(name_part_w(u"a\\b/c"), 4u);
    // The last character takes two bytes, so it starts at 2 and not at 3.
    EXPECT_EQ(point_to_last_char("ab\xC3\xA9"), 2u);
    EXPECT_EQ(point_to_last_char(""), 0u);
    EXPECT_TRUE(has_extension("setup.EXE", "exe"));
    EXPECT_FALSE(has_extension("setup", "exe"));
    EXPECT_TRUE(has_wildcards("a*"));
    EXPECT_FALSE(has_wildcards("a*", u"plain"));  // the wide name decides when given
    EXPECT_TRUE(has_wildcards("plain", u"a?"));
}

TEST(PathParts, DoubleByteNamesAreNotSplitAtTrailBytes) {
    // The table is shared by the whole process. The checks up to the restore use EXPECT, which
    // lets the test go on after a failure, so the saved copy is still put back.
    const DbcsTable saved = dbcs_table();
    DbcsTable table{};
    for (int c = 0x81; c <= 0x9F; ++c) table.lead[c] = true;
    table.multibyte = true;
    set_dbcs_table(table);
    // 0x95 0x5C is one character whose second byte looks like a backslash.
    EXPECT_EQ(name_part("dir\\\x95\\x"), 4u);
    EXPECT_EQ(get_extension("a.b\\\x95."), npos);  // the '.' is the pair's second byte
    std::string name = "\x95|?";
    // The '|' is the second byte of a pair and stays, while the '?' stands alone and is replaced.
    fix_invalid_name(name, true);
    EXPECT_EQ(name, "\x95|_");
    EXPECT_TRUE(is_valid_name("\x95|"));
    set_dbcs_table(saved);
}

TEST(PathParts, RemoveNameAndRoot) {
    // The separator before the name goes with it, unless it belongs to the root: "C:\a\b" becomes
    // "C:\a", but "C:\x" keeps its backslash.
    const std::pair<const char*, const char*> cuts[] = {
        {"C:\\x", "C:\\"}, {"C:x", "C:"}, {"C:\\a\\b", "C:\\a"}, {"a\\b", "a"}, {"\\x", "\\"}, {"x", ""},
    };
    for (const auto& [path, expected] : cuts) {
        std::string p = path;
        remove_name(p);
        EXPECT_EQ(p, expected) << path;
    }
    EXPECT_EQ(get_path_root("c:\\dir\\f"), "c:\\");
    // A server root takes in the share and the separator after it. Without that separator the
    // whole text is the root.
    EXPECT_EQ(get_path_root("\\\\server\\share\\dir"), "\\\\server\\share\\");
    EXPECT_EQ(get_path_root("\\\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(get_path_root("dir\\f"), "");
    EXPECT_TRUE(has_drive_letter("z:"));
    EXPECT_FALSE(has_drive_letter("1:"));
    std::string slashes = "a/b/c";
    slashes_to_backslashes(slashes);
    EXPECT_EQ(slashes, "a\\b\\c");
}

TEST(ArchiveNames, ValidAndFixed) {
    struct Case {
        const char* name;
        bool valid;
        const char* fixed_all;
        const char* fixed_wild;
    };
    // The third column is the result with the flag true, the fourth with false. In these rows
    // false still replaces '?' and a colon that is not at position 1, but keeps angle brackets,
    // '|', quotes and the tab. The empty name is invalid, yet there is nothing in it to replace.
    const Case cases[] = {
        {"C:\\dir\\f.txt", true, "C:\\dir\\f.txt", "C:\\dir\\f.txt"},
        {"a:b", true, "a:b", "a:b"},  // position 1 is a drive colon
        {"ab:c", false, "ab_c", "ab_c"},
        {"what?.txt", false, "what_.txt", "what_.txt"},
        {"a<b>c|d\"e", false, "a_b_c_d_e", "a<b>c|d\"e"},
        {"tab\there", false, "tab_here", "tab\there"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
        std::string all = c.name;
        fix_invalid_name(all, true);
        EXPECT_EQ(all, c.fixed_all) << c.name;
        std::string wild = c.name;
        fix_invalid_name(wild, false);
        EXPECT_EQ(wild, c.fixed_wild) << c.name;
    }
}

TEST(ArchiveNames, VersionNumber) {
    std::string name = "file.txt;12";
    std::u16string wide = u"file.txt;7";
    // The narrow number wins, 12 over 7, and the true flag cuts the suffix from both names.
    EXPECT_EQ(take_version_number(name, &wide, true), 12u);
    EXPECT_EQ(name, "file.txt");
    EXPECT_EQ(wide, u"file.txt");
    name = "file.txt;";
    wide = u"f\u00E9.txt;7";
    EXPECT_EQ(take_version_number(name, &wide, false), 7u);  // the wide number when the narrow gives 0
    EXPECT_EQ(name, "file.txt;");
    name = "plain";
    EXPECT_EQ(take_version_number(name, nullptr, true), 0u);
    EXPECT_EQ(name, "plain");
}

// Every hostile name must end up relative and free of parent references.
TEST(SafePath, HostileNamesStayUnderTheDestination) {
    // Text before a parent component is dropped, not resolved: "a\b\.." gives "" and not "a".
    // Roots go as well, again and again if needed, as in "C:\D:\E:x". A server name without a path
    // after the share loses only its leading separators. Names that merely contain dots, such as
    // "a..b", stay.
    const std::pair<const char*, const char*> cases[] = {
        {"..\\..\\x", "x"},
        {"../../x", "x"},
        {"C:\\Windows\\x", "Windows\\x"},
        {"C:x", "x"},
        {"C:..\\x", "x"},
        {"\\\\server\\share\\dir\\f", "dir\\f"},
        {"//server/share/f", "f"},
        {"\\\\server\\share", "server\\share"},
        {"\\\\?\\C:\\x", "x"},
        {"\\\\.\\C:\\x", "x"},
        {"/abs/x", "abs/x"},
        {"a\\..\\b", "b"},
        {"a/b/../../c", "c"},
        {"a\\b\\..", ""},
        {"..", ""},
        {"...\\x", "x"},
        {"a\\...\\x", "x"},
        {"a\\.. \\x", "x"},
        {"a\\. .\\x", "x"},
        {".\\.\\x", "x"},
        {"C:\\D:\\E:x", "x"},
        {"\\\\\\\\x", "x"},
        {"ab:c\\x", "ab:c\\x"},
        {"dir\\con\x01trol", "dir\\con\x01trol"},
        {".hidden", ".hidden"},
        {"..hidden", "..hidden"},
        {"a..b\\c", "a..b\\c"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        std::string out;
        const size_t start = make_safe_path(path, &out);
        EXPECT_EQ(out, expected) << path;
        // The result is the offset where the kept part begins, so the safe path is a tail of the
        // input with nothing changed inside it.
        EXPECT_EQ(std::string(path).substr(start), expected) << path;
        // Whatever is left is relative and holds no component that leads up.
        EXPECT_FALSE(!out.empty() && is_separator(out[0])) << path;
        // A colon in second place would make the result start with a drive again.
        EXPECT_FALSE(out.size() >= 2 && out[1] == ':') << path;
        EXPECT_FALSE(has_parent_component(out)) << path;
    }
}

// What a script may name (a Delete mask, a shortcut's folder) and what a rename answer may be.
TEST(SafePath, InsideAndPlainNames) {
    // "inside" allows subfolders but no root and no component that leads up, even where the path
    // would resolve to a place inside, as "a/../b" does. "plain" asks for a single usable name, so
    // "" and "." are inside but not plain.
    struct Case {
        const char* text;
        bool inside, plain;
    };
    const Case cases[] = {
        {"a.txt", true, true},       {"sub/a*.tmp", true, false},  {"sub\\a", true, false},
        {"..x", true, true},         {".hidden", true, true},      {"", true, false},
        {"..", false, false},        {".", true, false},           {"...", false, false},
        {".. ", false, false},       {"a/../b", false, false},     {"a\\..\\..\\b", false, false},
        {"../x", false, false},      {"/etc/passwd", false, false}, {"\\x", false, false},
        {"C:x", false, false},       {"C:\\x", false, false},      {"a/..", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stays_inside(c.text), c.inside) << c.text;
        EXPECT_EQ(is_plain_name(c.text), c.plain) << c.text;
    }
}

TEST(SafePath, WideFormFollowsTheSameSteps) {
    // Covers parent steps, a drive, a server root, a name with nothing left, and a path that needs
    // no cut.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"..\\..\\\u00E9", u"\u00E9"},
        {u"C:\\x\\..\\y", u"y"},
        {u"\\\\srv\\shr\\f", u"f"},
        {u"..", u""},
        {u"a\\b", u"a\\b"},
    };
    for (const auto& [path, expected] : cases) {
        std::u16string out;
        make_safe_path_w(path, &out);
        EXPECT_EQ(out, expected);
    }
}

TEST(SafePath, CopyIsLimitedTo1023Characters) {
    std::string out;
    // A run of plain letters has nothing else to cut, so only the length limit can shorten it.
    make_safe_path(std::string(3000, 'a'), &out);
    EXPECT_EQ(out.size(), 1023u);
}

TEST(VolumeNames, OldNumbering) {
    // Each row applies its steps to the same string. The two digits count up and carry into the
    // character before them: "z09" gives "z10", and "z99" gives "{00" because '{' follows 'z' in
    // ASCII. An all-digit "999" moves on to "A00". The dot in "dir.v2" is part of the folder and
    // is left alone.
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"setup.exe", {"setup.z00", "setup.z01", "setup.z02"}},
        {"arc.zup", {"arc.z00"}},
        {"arc.SFX", {"arc.z00"}},
        {"arc", {"arc.z00"}},
        {"arc.", {"arc.z00"}},
        {"arc.z09", {"arc.z10"}},
        {"arc.z99", {"arc.{00"}},
        {"arc.999", {"arc.A00"}},
        {"dir.v2\\arc.r99", {"dir.v2\\arc.s00"}},
    };
    for (const auto& [start, steps] : cases) {
        std::string name = start;
        for (const char* expected : steps) {
            next_volume_name(name, true);
            EXPECT_EQ(name, expected) << start;
        }
    }
}

TEST(VolumeNames, NewNumbering) {
    // The number counts up as decimal text: "9" grows to "10" and lengthens the name, while "01"
    // keeps its width. With two numbers, "part1_3" counts up the 1 but "v2arc.part3" the 3, so
    // neither "the first" nor "the last" number describes the choice. An .exe first volume is
    // followed by a .zup one.
    const std::pair<const char*, const char*> cases[] = {
        {"arc.part1.zup", "arc.part2.zup"},
        {"arc.part9.zup", "arc.part10.zup"},
        {"arc.part99.zup", "arc.part100.zup"},
        {"arc.part01.zup", "arc.part02.zup"},
        {"arc.part09.exe", "arc.part10.zup"},
        {"name.001", "name.002"},
        {"name.part1_3.zup", "name.part2_3.zup"},
        {"v2arc.part3.zup", "v2arc.part4.zup"},
        {"9.zup", "10.zup"},
        // No number in the file name: the folder's digits are not touched; the old numbering
        // names the next volume.
        {"disk5\\arc.zup", "disk5\\arc.z00"},
    };
    for (const auto& [start, expected] : cases) {
        std::string name = start;
        next_volume_name(name, false);
        EXPECT_EQ(name, expected) << start;
    }
}

}  // namespace
}  // namespace zup
