// zup-pack's stored names: folders under their own names, trailing slash and "." for contents,
// collisions between inputs, names that cannot be stored, symbolic links, Unix modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "pack/input_tree.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

// One tree for every case:
//   a/x.txt a/sub/y.txt    b/x.txt    c/sub/z.txt    d/sub (a file)    e/X.txt    one.txt
//   bad/ok.txt bad/back\slash.txt bad/tab<TAB>.txt bad/latin<E9>.txt
//   deep/<250 n>/<250 n>/<250 n>/<250 n>/f.txt (a name over 1023 characters)
//   links/file -> ../one.txt  links/folder -> ../a  links/broken -> nowhere  links/loop -> .
class InputTree : public ::testing::Test {
protected:
    // Runs once per suite, and StoredNames inherits it, so each of the two suites builds and
    // removes its own tree. Tests within a suite share the tree: what they add stays until the
    // suite ends, so they keep to folders of their own.
    static void SetUpTestSuite() {
        root_ = new fs::path(fs::temp_directory_path() / ("zup_input_tree_" + std::to_string(getpid())));
        fs::remove_all(*root_);
        for (const char* file : {"a/x.txt", "a/sub/y.txt", "b/x.txt", "c/sub/z.txt", "d/sub", "e/X.txt", "one.txt",
                                 "bad/ok.txt", "bad/back\\slash.txt", "bad/tab\t.txt", "bad/latin\xE9.txt"})
            write(file);
        // The stored folder name has 4 + 4 * 251 = 1008 characters, still within the limit of
        // 1023. The file adds a separator and 20 characters, making 1029, so the file is the entry
        // that must be refused.
        std::string deep = "deep";
        for (int i = 0; i < 4; ++i) deep += "/" + std::string(250, 'n');
        write(deep + "/" + std::string(16, 'f') + ".txt");
        fs::create_directories(*root_ / "links");
        // Link targets are relative to links/, so "." points back to that folder and makes a loop.
        fs::create_symlink("../one.txt", *root_ / "links/file");
        fs::create_symlink("../a", *root_ / "links/folder");
        fs::create_symlink("nowhere", *root_ / "links/broken");
        fs::create_symlink(".", *root_ / "links/loop");
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    // Creates missing parent folders and stores the file's own name as its content.
    static void write(const std::string& name) {
        fs::create_directories((*root_ / name).parent_path());
        std::ofstream(*root_ / name) << name;
    }
    // Joining does not normalise the path: a trailing slash, "." or ".." reaches collect_inputs as
    // written, and several cases depend on that.
    static std::string at(const std::string& input) { return (*root_ / input).string(); }

    static fs::path* root_;
};
// Null until SetUpTestSuite runs. The case table is built before that, so its inputs are relative
// and are joined to the root only inside the test.
fs::path* InputTree::root_ = nullptr;

// A case with error parts must fail, and its names, warnings and incomplete values are then not
// compared. Without them it must succeed with exactly these values.
struct NameCase {
    const char* what;
    std::vector<std::string> inputs;  // relative to the tree; a trailing '/' is kept
    InputOptions options;
    // Stored names in order (folders too), or the parts the error must name.
    std::vector<std::string> names;
    std::vector<std::string> error;
    size_t warnings = 0;
    bool incomplete = false;
};

// Found by GoogleTest through the argument's namespace; a failing case is then shown by its
// description instead of a dump of its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

InputOptions skip_names() {
    InputOptions o;
    o.skip_bad_names = true;
    return o;
}
InputOptions skip_links() {
    InputOptions o;
    o.skip_links = true;
    return o;
}

InputOptions excluding(std::vector<std::string> patterns) {
    InputOptions o;
    o.excludes = std::move(patterns);
    return o;
}

// Each folder comes before its contents, siblings are in sorted order and inputs in the order
// given. When "a/" and "c/" merge, "sub" is listed once and the second input's file follows at the
// end. Warnings count entries left out: 3 bad names, 4 links when links are skipped, 2 for the
// broken link and the loop when they are followed. Only this last case sets incomplete, since
// there something asked for could not be stored. A warning may also concern names that are kept,
// as with x.txt and X.txt.
const NameCase kNameCases[] = {
    {"a folder keeps its name", {"a"}, {}, {"a", "a\\sub", "a\\sub\\y.txt", "a\\x.txt"}, {}},
    {"a trailing slash stores the contents", {"a/"}, {}, {"sub", "sub\\y.txt", "x.txt"}, {}},
    {"a final . stores the contents", {"a/."}, {}, {"sub", "sub\\y.txt", "x.txt"}, {}},
    {"a final .. stores the contents", {"a/sub/.."}, {}, {"sub", "sub\\y.txt", "x.txt"}, {}},
    {"a file keeps its own name", {"a/sub/y.txt"}, {}, {"y.txt"}, {}},
    {"two folders with the same file", {"a", "b"}, {}, {"a", "a\\sub", "a\\sub\\y.txt", "a\\x.txt", "b", "b\\x.txt"}, {}},
    {"folders of one name merge", {"a/", "c/"}, {}, {"sub", "sub\\y.txt", "x.txt", "sub\\z.txt"}, {}},
    {"two files of one name", {"a/", "b/"}, {}, {}, {"x.txt", "a/x.txt", "b/x.txt"}},
    {"names that differ in case are kept with a warning", {"a/x.txt", "e/"}, {}, {"x.txt", "X.txt"}, {}, 1},
    {"a file and a folder of one name", {"a/", "d/"}, {}, {}, {"sub", "a/sub", "d/sub"}},
    {"a file given twice", {"one.txt", "a/../one.txt"}, {}, {}, {"one.txt", "a/../one.txt"}},
    {"a backslash is refused", {"bad"}, {}, {}, {"back\\slash.txt", "backslash", "--skip-bad-names"}},
    {"a control character is refused", {"bad/tab\t.txt"}, {}, {}, {"control character"}},
    {"a name that is not UTF-8 is refused", {"bad/latin\xE9.txt"}, {}, {}, {"UTF-8"}},
    {"a name over 1023 characters is refused", {"deep"}, {}, {}, {"ffff.txt", "1023"}},
    {"bad names are left out on request", {"bad"}, skip_names(), {"bad", "bad\\ok.txt"}, {}, 3},
    {"links are followed; broken ones and loops left out",
     {"links"},
     {},
     {"links", "links\\file", "links\\folder", "links\\folder\\sub", "links\\folder\\sub\\y.txt", "links\\folder\\x.txt"},
     {},
     2,
     true},
    {"links are left out on request", {"links"}, skip_links(), {"links"}, {}, 4},
    {"an exclude without a slash matches at any depth", {"a"}, excluding({"*.txt"}), {"a", "a\\sub"}, {}},
    {"an excluded folder is not walked", {"a"}, excluding({"sub"}), {"a", "a\\x.txt"}, {}},
    {"an exclude with a slash matches from the top",
     {"a", "b"},
     excluding({"a/x.txt"}),
     {"a", "a\\sub", "a\\sub\\y.txt", "b", "b\\x.txt"},
     {}},
    {"** spans folders", {"a", "c"}, excluding({"**/sub/*.txt"}), {"a", "a\\sub", "a\\x.txt", "c", "c\\sub"}, {}},
    {"a trailing slash excludes folders only", {"a", "d"}, excluding({"sub/"}), {"a", "a\\x.txt", "d", "d\\sub"}, {}},
    {"excludes match the stored name, not the path", {"a/"}, excluding({"a/*"}), {"sub", "sub\\y.txt", "x.txt"}, {}},
    {"an excluded bad name is no error", {"bad"}, excluding({"*slash*", "tab?.txt", "latin*"}), {"bad", "bad\\ok.txt"}, {}},
    {"an excluded broken link is no warning",
     {"links"},
     excluding({"broken", "loop"}),
     {"links", "links\\file", "links\\folder", "links\\folder\\sub", "links\\folder\\sub\\y.txt", "links\\folder\\x.txt"},
     {}},
};

class StoredNames : public InputTree, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StoredNames, Case) {
    const NameCase& c = GetParam();
    std::vector<std::string> inputs;
    for (const std::string& input : c.inputs)
        inputs.push_back(at(input));
    InputResult result;
    const bool ok = collect_inputs(inputs, c.options, result);
    if (!c.error.empty()) {
        ASSERT_FALSE(ok) << c.what;
        // Only parts of the message are compared, so its wording may change as long as it names
        // the entries and the reason.
        for (const std::string& part : c.error) EXPECT_NE(result.error.find(part), std::string::npos) << result.error;
        EXPECT_EQ(result.exit_code, 2) << result.error;
        return;
    }
    ASSERT_TRUE(ok) << c.what << ": " << result.error;
    std::vector<std::string> names;
    for (const PackItem& item : result.items) names.push_back(item.name);
    // The comparison includes the order, so a change in how the tree is walked shows here too.
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(result.warnings.size(), c.warnings) << c.what;
    EXPECT_EQ(result.incomplete, c.incomplete) << c.what;
}

// Test names may hold only letters, digits and underscores, and must be unique, so descriptions
// must differ in more than which punctuation they use. The cases for "." and ".." stay apart by a
// single underscore. The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, StoredNames, ::testing::ValuesIn(kNameCases), [](const auto& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST_F(InputTree, MissingInputIsAnOpenError) {
    InputResult result;
    // The first input exists, yet one missing input fails the whole call. The exit code is 6 here,
    // against 2 for names that are refused.
    EXPECT_FALSE(collect_inputs({at("a"), at("nothing")}, {}, result));
    EXPECT_NE(result.error.find("nothing"), std::string::npos);
    EXPECT_EQ(result.exit_code, 6);
}

TEST_F(InputTree, UnixModesAreRecordedWithTheirType) {
    fs::create_directories(*root_ / "modes/run");
    write("modes/run/tool.sh");
    write("modes/private.txt");
    // Set explicitly because the modes of new files depend on the umask.
    chmod(at("modes/run/tool.sh").c_str(), 04751);
    chmod(at("modes/private.txt").c_str(), 0600);
    chmod(at("modes/run").c_str(), 0750);
    InputOptions options;
    options.unix_modes = true;
    InputResult result;
    ASSERT_TRUE(collect_inputs({at("modes/")}, options, result)) << result.error;
    ASSERT_EQ(result.items.size(), 3u);
    // The trailing slash leaves out the folder itself, so the items are private.txt, run and
    // run\tool.sh, in this order; the indexes below rely on it.
    EXPECT_EQ(result.items[0].name, "private.txt");
    // The type bits are part of the value: 0100000 for a regular file plus 0600. The folder has
    // 0040000, and the script keeps its set-user-ID bit, 04000.
    EXPECT_EQ(result.items[0].unix_mode, 0100600u);
    EXPECT_EQ(result.items[1].unix_mode, 0040750u);
    EXPECT_EQ(result.items[2].unix_mode, 0104751u);
    EXPECT_EQ(result.items[1].attributes, 0x10u);

    // Without the option the mode stays 0. The same result object is used again, so this also
    // requires that items of the earlier call do not remain in front.
    ASSERT_TRUE(collect_inputs({at("modes/")}, {}, result));
    EXPECT_EQ(result.items[0].unix_mode, 0u);

    // Normalised: what the umask or a chmod left does not reach the archive.
    chmod(at("modes/private.txt").c_str(), 0400);
    // Normalising leaves two file modes, 0644 and 0755, chosen by the execute permission, and 0755
    // for folders. 0400 becomes 0644 and loses the read-only attribute; 04751 becomes 0755 and
    // loses its set-user-ID bit.
    options.normalize_modes = true;
    ASSERT_TRUE(collect_inputs({at("modes/")}, options, result)) << result.error;
    EXPECT_EQ(result.items[0].unix_mode, 0100644u);
    EXPECT_EQ(result.items[0].attributes & 1u, 0u) << "read-only kept";
    EXPECT_EQ(result.items[1].unix_mode, 0040755u);
    EXPECT_EQ(result.items[2].unix_mode, 0100755u);
}

TEST_F(InputTree, FixedAndClampedTimes) {
    write("times/old.txt");
    write("times/new.txt");
    const auto base = fs::file_time_type::clock::now();
    fs::last_write_time(*root_ / "times/old.txt", base - std::chrono::hours(24 * 400));
    fs::last_write_time(*root_ / "times/new.txt", base);
    InputResult plain;
    ASSERT_TRUE(collect_inputs({at("times/")}, {}, plain));
    ASSERT_EQ(plain.items.size(), 2u);
    // Items are sorted by name, so new.txt comes first and old.txt second.
    const uint64_t older = plain.items[1].modification, newer = plain.items[0].modification;
    // Must hold before going on: the unsigned subtraction below would wrap if the times were equal
    // or reversed in the wrong way.
    ASSERT_LT(older, newer);

    InputOptions clamp;
    // The midpoint lies between the two times, so one file is above the limit and the other below
    // it.
    clamp.clamp_time = older + (newer - older) / 2;
    InputResult clamped;
    ASSERT_TRUE(collect_inputs({at("times/")}, clamp, clamped));
    EXPECT_EQ(clamped.items[0].modification, clamp.clamp_time) << "a later time is clamped";
    EXPECT_EQ(clamped.items[1].modification, older) << "an earlier time is kept";

    InputOptions fixed;
    // A fixed time replaces every file's time, even with a clamp set. The clamp alone would have
    // left old.txt at its own time.
    fixed.fixed_time = 1;
    fixed.clamp_time = clamp.clamp_time;
    InputResult all;
    ASSERT_TRUE(collect_inputs({at("times/")}, fixed, all));
    for (const PackItem& item : all.items) EXPECT_EQ(item.modification, 1u) << item.name;
}

}  // namespace
}  // namespace zup
