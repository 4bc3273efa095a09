// The POSIX side of the setup actions on real folders: the saved-paths store, the private
// TempMode folder, removal that never follows links, Delete, and the .desktop entry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "platform/setup.h"
#include "script/setup_script.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

// Each test gets its own new folder under /tmp and may change the current folder, which is
// restored afterwards.
class SetupPosix : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zup_setup_XXXXXX";
        root_ = fs::path(mkdtemp(pattern));
        old_cwd_ = fs::current_path();
    }
    void TearDown() override {
        // Leave the test folder before deleting it, since a test may have made it or a subfolder
        // the current one.
        fs::current_path(old_cwd_);
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected text
    // fails instead of throwing.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the test goes on.
        std::ofstream(path) << text;
    }
    fs::path root_, old_cwd_;
};

TEST_F(SetupPosix, SavedPathsStore) {
    // The variable is set for the whole process. The checks below are EXPECTs, which do not return
    // early, so a failed one still reaches the unsetenv at the end.
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    const fs::path store = root_ / "zupsfx" / "saved-paths";
    EXPECT_TRUE(platform::store_saved_path("%pf%App", "/one"));
    EXPECT_TRUE(platform::store_saved_path("%pf%Other", "/two"));
    EXPECT_TRUE(platform::store_saved_path("%pf%App", "/three"));
    // The store keeps one key=value entry per line, so a path with a line break is refused and the
    // earlier value stays.
    EXPECT_FALSE(platform::store_saved_path("%pf%App", "/with\nbreak"));
    // Storing a known key again drops its old line and appends the new one, which is why App now
    // follows Other.
    EXPECT_EQ(read(store), "%pf%Other=/two\n%pf%App=/three\n");
    EXPECT_EQ(fs::status(store).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string value;
    EXPECT_TRUE(platform::load_saved_path("%pf%App", value));
    EXPECT_EQ(value, "/three");
    // The whole key must match; a mere prefix of a stored key finds nothing.
    EXPECT_FALSE(platform::load_saved_path("%pf%", value));
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SetupPosix, PrivateFolderSkipsEveryExistingName) {
    const fs::path fresh = root_ / "ZupSFX0";
    EXPECT_TRUE(platform::create_private_folder(fresh.string()));
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(platform::create_private_folder(fresh.string()));
    // The link's target does not exist, so a check that follows links would take the name for
    // free. Creation must fail on the link itself and leave it in place.
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    EXPECT_FALSE(platform::create_private_folder((root_ / "dangling").string()));
    EXPECT_TRUE(fs::is_symlink(root_ / "dangling"));
}

TEST_F(SetupPosix, RemoveTreeNeverFollowsLinks) {
    write(root_ / "outside" / "keep.txt", "keep");
    write(root_ / "tree" / "a" / "b.txt", "b");
    fs::create_directory_symlink(root_ / "outside", root_ / "tree" / "a" / "link");
    fs::create_symlink(root_ / "outside" / "keep.txt", root_ / "tree" / "file-link");
    fs::permissions(root_ / "tree" / "a", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::owner_write);
    EXPECT_TRUE(platform::remove_tree((root_ / "tree").string()));
    // symlink_status looks at the name itself, so even a leftover link would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree")));
    EXPECT_EQ(read(root_ / "outside" / "keep.txt"), "keep");
    // A link given itself is removed as a link.
    fs::create_directory_symlink(root_ / "outside", root_ / "top-link");
    EXPECT_TRUE(platform::remove_tree((root_ / "top-link").string()));
    EXPECT_TRUE(fs::exists(root_ / "outside" / "keep.txt"));
}

TEST_F(SetupPosix, DeleteMatchingInTheCurrentFolder) {
    const fs::path dest = root_ / "dest";
    write(dest / "a.tmp", "a");
    write(dest / "keep.txt", "k");
    write(dest / "sub" / "c.tmp", "c");
    write(dest / "dir.tmp" / "inner.txt", "i");
    write(root_ / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(root_ / "outside", dest / "link.tmp");
    // The patterns are relative, so the current folder decides what is deleted.
    fs::current_path(dest);
    // The pattern applies to this folder's own entries: a matching folder goes with its contents
    // and a matching link goes without its target, but sub/c.tmp is not reached.
    system_setup_actions().delete_matching("*.tmp");
    EXPECT_FALSE(fs::exists(dest / "a.tmp"));
    EXPECT_FALSE(fs::exists(dest / "dir.tmp"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link.tmp")));
    EXPECT_TRUE(fs::exists(dest / "keep.txt"));
    EXPECT_TRUE(fs::exists(dest / "sub" / "c.tmp"));
    EXPECT_EQ(read(root_ / "outside" / "keep.txt"), "keep");
    // The backslash of the script's Windows-style paths must work as a folder separator here too.
    system_setup_actions().delete_matching("sub\\*.tmp");
    EXPECT_FALSE(fs::exists(dest / "sub" / "c.tmp"));
}

TEST_F(SetupPosix, DesktopEntry) {
    const fs::path link = root_ / "apps" / "My App.desktop";
    fs::create_directories(link.parent_path());
    write(root_ / "icon.png", "png");
    fs::current_path(root_);
    // Name comes from the link's file name without .desktop. The line break becomes a literal \n,
    // since an entry is one line. The program is quoted for its space, and % is doubled in the
    // arguments because a single one starts a field code in Exec. The relative icon is resolved
    // against the current folder.
    ASSERT_TRUE(platform::create_shell_link("/opt/My App/run.sh", link.string(), "Line one\nline two",
                                            "--name \"a b\" 100% plain", "icon.png", "/opt/My App"));
    EXPECT_EQ(read(link), "[Desktop Entry]\nType=Application\nName=My App\nComment=Line one\\nline two\n"
                          "Exec=\"/opt/My App/run.sh\" --name \"a b\" 100%% plain\n"
                          "Path=/opt/My App\nIcon=" + (root_ / "icon.png").string() + "\n");
}

}  // namespace
}  // namespace zup
