#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/file_time.h"
#include "support/find.h"
#include "support/path.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zup_find_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // With an error code these calls do not throw, even when SetUp stopped early and root_ is
        // empty. Owner rights are added first so that a root without them can still be emptied.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    // The stream is a temporary, so the data is flushed and the file closed before the function
    // returns.
    void write(const std::string& name, const std::string& data) const { std::ofstream(path(name)) << data; }

    std::string root_;
};

TEST_F(TempFolder, EnumeratesEntriesWithoutDotFolders) {
    write("one.txt", "12345");
    write("two.dat", "");
    write("caf\xC3\xA9.txt", "x");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0777), 0);

    FileEnumerator files;
    // Found names keep the folder part as the mask spelled it, which is why the keys below contain
    // a backslash.
    files.set_mask(root_ + "\\*");  // '\' works as a separator too
    std::map<std::string, FindData> seen;
    FindData data;
    while (files.next(data)) seen[data.name] = data;
    EXPECT_FALSE(files.next(data));  // stays finished
    // Three files and one folder; "." and ".." would make it six.
    ASSERT_EQ(seen.size(), 4u);
    const FindData& one = seen.at(root_ + "\\one.txt");
    EXPECT_EQ(one.size, 5u);
    EXPECT_FALSE(one.is_dir);
    EXPECT_TRUE(one.wide_name.empty());  // plain ASCII: callers use the narrow name
    EXPECT_EQ(one.dos_time, dos_time_from_archive_time(one.modification));
    EXPECT_NE(one.modification.year, 0);
    EXPECT_TRUE(seen.at(root_ + "\\sub").is_dir);
    // The wide name holds the whole path. The root is ASCII, so its byte length equals its length
    // in wide units, and + 1 skips the separator.
    EXPECT_EQ(seen.at(root_ + "\\caf\xC3\xA9.txt").wide_name.substr(root_.size() + 1), u"caf\u00E9.txt");

    // A new mask restarts the finished enumerator. Both .txt files match, two.dat and sub do not.
    files.set_mask(root_ + "/*.TXT");  // matched without case, as the Windows search does
    int count = 0;
    while (files.next(data)) ++count;
    EXPECT_EQ(count, 2);
}

TEST_F(TempFolder, EmptyMaskAndMissingFolder) {
    FileEnumerator none;
    FindData data;
    EXPECT_FALSE(none.next(data));
    none.set_mask("");
    EXPECT_FALSE(none.next(data));
    none.set_mask(path("missing/*"));
    EXPECT_FALSE(none.next(data));
}

TEST_F(TempFolder, FindFileByExactName) {
    write("a.txt", "abc");
    FindData data;
    ASSERT_TRUE(find_file(path("a.txt"), {}, data));
    EXPECT_EQ(data.name, path("a.txt"));
    EXPECT_EQ(data.size, 3u);
    EXPECT_FALSE(find_file(path("a.tx?"), {}, data));  // wildcards are refused
    EXPECT_FALSE(find_file(path("*"), {}, data));
    EXPECT_FALSE(find_file(path("b.txt"), {}, data));
    // Widening the root unit by unit is right only because it is ASCII. The result still carries
    // the narrow name.
    ASSERT_TRUE(find_file("", u"" + std::u16string(root_.begin(), root_.end()) + u"/a.txt", data));
    EXPECT_EQ(data.name, path("a.txt"));
}

TEST_F(TempFolder, CreatePathMakesEveryParent) {
    // The last argument says whether the path ends in a file name: with true "file.txt" is left
    // out, with false the last part becomes a folder too.
    create_path(path("a\\b/c\\file.txt"), {}, true);
    EXPECT_TRUE(is_folder(get_file_attributes(path("a/b/c"))));
    EXPECT_FALSE(file_exists(path("a/b/c/file.txt")));
    create_path(path("x/y/z"), {}, false);
    EXPECT_TRUE(is_folder(get_file_attributes(path("x/y/z"))));
    create_path(path("w/"), {}, false);
    EXPECT_TRUE(is_folder(get_file_attributes(path("w"))));
    const std::string wide_root(root_);
    create_path("", std::u16string(wide_root.begin(), wide_root.end()) + u"/\u00E9/d", false);
    EXPECT_TRUE(is_folder(get_file_attributes(path("\xC3\xA9/d"))));
    // Existing folders are no error; a file in the way makes the rest fail quietly.
    write("file", "");
    create_path(path("file/sub"), {}, false);
    EXPECT_FALSE(file_exists(path("file/sub")));
    // Direct calls tell the outcomes apart: a missing parent, a folder that exists already ("x"
    // from above), and success.
    EXPECT_EQ(create_folder(path("missing/child"), {}, 0), kFolderParentMissing);
    EXPECT_EQ(create_folder(path("x"), {}, 0), kFolderFailed);
    EXPECT_EQ(create_folder(path("fresh"), {}, 0), kFolderCreated);
}

// Only a tree of nothing but folders goes: a file or a link anywhere in it keeps all of it (and
// what a link points to is never looked into).
TEST_F(TempFolder, RemoveEmptyFoldersTakesOnlyATreeOfFolders) {
    struct Case {
        const char* what;
        void (*fill)(const std::string& tree);
        bool removed;
    };
    const Case cases[] = {
        {"empty", [](const std::string&) {}, true},
        {"folders only", [](const std::string& t) { create_path(t + "/a/b/c\\d", {}, false); }, true},
        {"a file deep down",
         [](const std::string& t) {
             create_path(t + "/a/b/c", {}, false);
             std::ofstream(t + "/a/b/c/f") << "x";
         },
         false},
        {"a link to a folder of empty folders",
         [](const std::string& t) {
             create_path(t + "/a", {}, false);
             ASSERT_EQ(symlink("../../outside", (t + "/a/link").c_str()), 0);
         },
         false},
    };
    create_path(path("outside/inner"), {}, false);
    for (const Case& c : cases) {
        const std::string tree = path("tree");
        create_path(tree, {}, false);
        c.fill(tree);
        const bool removed = remove_empty_folders(tree + (c.removed ? "/" : ""));
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(file_exists(tree), !c.removed) << c.what;
        if (!c.removed) {
            EXPECT_TRUE(file_exists(tree + "/a")) << c.what << ": nothing of the tree goes";
        }
        EXPECT_TRUE(is_folder(get_file_attributes(path("outside/inner")))) << c.what;
        fs::remove_all(tree);
    }
}

TEST_F(TempFolder, AttributesAndDelete) {
    write("f", "x");
    EXPECT_EQ(get_file_attributes(path("f")) & kAttributeReadOnly, 0u);
    ASSERT_TRUE(set_file_attributes(path("f"), {}, kAttributeReadOnly));
    EXPECT_NE(get_file_attributes(path("f")) & kAttributeReadOnly, 0u);
    struct stat st;
    ASSERT_EQ(stat(path("f").c_str(), &st), 0);
    // Read-only is kept as the absence of write permission for owner, group and others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_TRUE(clear_file_attributes(path("f")));
    EXPECT_EQ(get_file_attributes(path("f")) & kAttributeReadOnly, 0u);
    EXPECT_TRUE(delete_file(path("f")));
    EXPECT_FALSE(file_exists(path("f")));
    EXPECT_EQ(get_file_attributes(path("f")), kInvalidAttributes);
    EXPECT_FALSE(delete_file(path("f")));
    // Other tests pass a lookup result straight to is_folder(), so a failed lookup must not pass
    // for a folder.
    EXPECT_FALSE(is_folder(kInvalidAttributes));
}

TEST_F(TempFolder, FolderTimes) {
    ASSERT_EQ(mkdir(path("d").c_str(), 0777), 0);
    ArchiveTime t;
    // The 4000000 ticks are 0.4 seconds, so a time set only to whole seconds would fail the
    // comparison.
    t.year = 2001, t.month = 6, t.day = 15, t.hour = 10, t.minute = 20, t.second = 30, t.sub_second = 4000000;
    set_folder_times(path("d"), &t);
    FindData data;
    ASSERT_TRUE(find_file(path("d"), {}, data));
    EXPECT_TRUE(data.is_dir);
    EXPECT_TRUE(same_time(data.modification, t));
    // An absent time leaves the folder as it is.
    ArchiveTime absent;
    set_folder_times(path("d"), &absent);
    ASSERT_TRUE(find_file(path("d"), {}, data));
    EXPECT_TRUE(same_time(data.modification, t));
}

// The names do not have to exist: ".." is resolved in the text, and a relative name starts at the
// current folder.
TEST(FullPath, ResolvesRelativeNames) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(full_path("a/./b/../c"), cwd + "/a/c");
    EXPECT_EQ(full_path("/x/y/.."), "/x");
}

}  // namespace
}  // namespace zup
