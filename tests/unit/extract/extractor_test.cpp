// The driver's decisions per entry: which entries are extracted, skipped or only decoded, and
// when the walk stops.
#include "extract/extractor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pack/archive_writer.h"
#include "support/errors.h"
#include "unit/crypt/crypt_test_util.h"
#include "unit/test_frontend.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

ArchiveEntry stored(const std::string& name, const std::string& text) {
    ArchiveEntry e;
    e.name = name;
    e.data.assign(text.begin(), text.end());
    return e;
}

class ExtractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        root_ = fs::temp_directory_path() / ("zup_extractor_" + std::to_string(getpid()) + "_" + std::to_string(n++));
        // A test that ends its process (a fatal error) skips TearDown, and process ids come
        // round again: start from an empty folder, not one an earlier process left.
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
        reset_exit_code();
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes the archive and extracts it with the given masks into out/.
    void extract(const ArchiveWriter& w, std::vector<std::string> masks = {"*"}) {
        const fs::path archive = root_ / "test.zup";
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.size()));
        ExtractOptions options;
        options.masks = std::move(masks);
        options.archive_names.emplace_back(archive.string(), std::u16string());
        options.dest_path = (root_ / "out").string() + "/";
        Extractor extractor(options);
        extractor.extract_all();
    }
    std::vector<std::string> extracted() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "out"))
            names.push_back(fs::relative(e.path(), root_ / "out").generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    testing::ScriptedFrontend ui_;
};

TEST_F(ExtractorTest, SignatureBlocksEndExtraction) {
    for (const uint8_t type : {uint8_t{0x76}, uint8_t{0x79}}) {
        SetUp();
        ArchiveWriter w;
        w.marker();
        w.main_block();
        w.file(stored("before.txt", "1"));
        w.raw_block(type, 0, std::vector<uint8_t>(6, 0));
        w.file(stored("after.txt", "2"));
        w.end_block();
        extract(w);
        EXPECT_EQ(extracted(), std::vector<std::string>{"before.txt"}) << int(type);
        TearDown();
    }
}

TEST_F(ExtractorTest, AvSubBlockEndsExtraction) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("before.txt", "1"));
    ArchiveEntry av = stored("AV", "");
    w.sub_block(av);
    w.file(stored("after.txt", "2"));
    w.end_block();
    extract(w);
    EXPECT_EQ(extracted(), std::vector<std::string>{"before.txt"});
}

TEST_F(ExtractorTest, ExactMasksStopOnceEveryNameWasFound) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("a.txt", "a"));
    w.file(stored("b.txt", "b"));
    const size_t broken = w.file(stored("c.txt", "c"));
    w.break_header_crc(broken);
    w.end_block();
    extract(w, {"a.txt"});
    EXPECT_EQ(extracted(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(ui_.errors.empty()) << "the damaged header after the last wanted name is never read";
    EXPECT_EQ(exit_code(), 0);

    SetUp();
    extract(w, {"*.txt"});
    EXPECT_EQ(extracted(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(exit_code(), kExitWarning) << "the damaged header is reached with a wildcard";
}

TEST_F(ExtractorTest, SolidArchiveAnnouncesSkippedEntries) {
    ArchiveWriter w;
    w.marker();
    w.main_block(0x0008);
    w.file(stored("one.txt", "1"));
    w.file(stored("two.txt", "2"));
    w.end_block();
    extract(w, {"two.txt"});
    EXPECT_EQ(extracted(), std::vector<std::string>{"two.txt"});
    EXPECT_EQ(ui_.lines, (std::vector<std::string>{"Skipping one.txt", "Extracting two.txt"}));
}

TEST_F(ExtractorTest, NonSolidArchivePassesUnwantedEntriesSilently) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("one.txt", "1"));
    w.file(stored("two.txt", "2"));
    w.end_block();
    extract(w, {"two.txt"});
    EXPECT_EQ(ui_.lines, std::vector<std::string>{"Extracting two.txt"});
}

TEST_F(ExtractorTest, PerEntryRules) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    ArchiveEntry label = stored("LABEL", "");
    label.file_attr = 0x08;
    w.file(label);
    ArchiveEntry versioned = stored("v.txt;2", "v");
    versioned.extra_flags = 0x0800;
    w.file(versioned);
    ArchiveEntry unknown = stored("unknown.bin", "xx");
    unknown.method = 0x33;
    unknown.unp_ver = 15;
    w.file(unknown);
    ArchiveEntry continued = stored("continued.bin", "yy");
    continued.extra_flags = 0x0001;
    w.file(continued);
    w.file(stored("ok.txt", "ok"));
    w.end_block();
    extract(w);
    EXPECT_EQ(extracted(), std::vector<std::string>{"ok.txt"})
        << "no volume label, no version unless asked for exactly, no unknown method, no mid-volume start";
    EXPECT_NE(std::find(ui_.errors.begin(), ui_.errors.end(), "Unknown method in unknown.bin"), ui_.errors.end());
    EXPECT_EQ(exit_code(), kExitWarning);
}

TEST_F(ExtractorTest, NothingExtractedIsAWarning) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("a.txt", "a"));
    w.end_block();
    extract(w, {"zzz"});
    EXPECT_TRUE(extracted().empty());
    EXPECT_EQ(exit_code(), kExitWarning);
}

// Ctrl-C before the first file: the end of the run records the user break, which a warning
// recorded first would hide.
TEST_F(ExtractorTest, CancelBeforeAnyFileLeavesTheCodeToTheUserBreak) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("a.txt", "a"));
    w.end_block();
    ui_.cancel_run();
    extract(w);
    EXPECT_TRUE(extracted().empty());
    EXPECT_EQ(exit_code(), 0);
}

// A packed size far beyond what a file system can address: the walk ends as at a truncated
// archive instead of failing a seek.
TEST_F(ExtractorTest, BlockPositionBeyondAnyFileEndsTheWalk) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("a.txt", "a"));
    ArchiveEntry huge = stored("huge.bin", "h");
    huge.large = true;
    huge.pack_size = uint64_t(1) << 60;
    w.file(huge);
    w.end_block();
    extract(w);
    // The entry's own byte is there and checks out; the end block behind it is never reached.
    EXPECT_EQ(extracted(), (std::vector<std::string>{"a.txt", "huge.bin"}));
    EXPECT_NE(std::find(ui_.errors.begin(), ui_.errors.end(), "Unexpected end of archive"), ui_.errors.end());
    EXPECT_NE(exit_code(), kExitFatal);
}

}  // namespace
}  // namespace zup

namespace zup {
namespace {

// A front end that checks the password before writing (as the terminal does) when asked to:
// each retry drops the answer that proved wrong, until the tries are used up.
class TryingFrontend : public testing::ScriptedFrontend {
public:
    bool checks_password_first() const override { return check_first; }
    bool retry_password(const std::string&) override {
        ++retries;
        if (!passwords.empty()) passwords.pop_front();
        return !passwords.empty();
    }
    bool check_first = true;
    int retries = 0;
};

class ExtractorPasswordTest : public ExtractorTest {};

// Two enciphered files under one password: the answer is asked once and reused, a wrong one is
// dropped and asked again (only where the front end checks first), and the run ends without
// writing when no answer fits.
TEST_F(ExtractorPasswordTest, AnswersAreAskedOnceCheckedAndAskedAgain) {
    struct Case {
        const char* what;
        bool check_first;
        std::vector<std::string> answers;
        size_t questions;
        int retries;
        bool written;
        int code;
    };
    const Case cases[] = {
        {"right at once", true, {"right"}, 1, 0, true, kExitSuccess},
        {"wrong, then right", true, {"wrong", "right"}, 2, 1, true, kExitSuccess},
        {"wrong every time", true, {"wrong", "also wrong"}, 2, 2, false, kExitCrc},
        {"wrong, no check first", false, {"wrong", "right"}, 1, 0, false, kExitCrc},
    };
    const Secret right = test::secret("right");
    for (const Case& c : cases) {
        ArchiveWriter w;
        w.marker();
        w.main_block();
        for (const char* name : {"a.txt", "b.txt"}) {
            ArchiveEntry e = stored(name, std::string("contents of ") + name);
            e.password = &right;
            e.salt = std::array<uint8_t, kFileSaltSize>{1, 2, 3, 4, 5, 6, 7, 8};
            w.file(e);
        }
        w.end_block();
        TryingFrontend ui;
        ui.check_first = c.check_first;
        ui.passwords.assign(c.answers.begin(), c.answers.end());
        extract(w);
        EXPECT_EQ(ui.password_questions.size(), c.questions) << c.what;
        EXPECT_EQ(ui.retries, c.retries) << c.what;
        EXPECT_EQ(exit_code(), c.code) << c.what;
        if (c.written) {
            EXPECT_EQ(extracted(), (std::vector<std::string>{"a.txt", "b.txt"})) << c.what;
            std::ifstream in(root_ / "out" / "b.txt");
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "contents of b.txt") << c.what;
        } else {
            EXPECT_EQ(extracted(), std::vector<std::string>{}) << c.what << ": no file of a wrong password stays";
        }
        // A fresh folder and exit code for the next case.
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace zup
