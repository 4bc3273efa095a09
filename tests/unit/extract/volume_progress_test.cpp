// The figures the progress bar is given: one run of bytes over the whole archive, a volume set
// counted as one (it once started again at each volume: "54 KB / 54 KB" at the end of a set of
// 293 KB), a stub in front of the archive not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "extract/extractor.h"
#include "pack/packer.h"
#include "pack/volume_files.h"
#include "support/errors.h"
#include "unit/test_frontend.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

class ProgressRecorder : public testing::ScriptedFrontend {
public:
    void show_set_progress(uint64_t total, uint64_t done) override { calls.emplace_back(total, done); }
    std::vector<std::pair<uint64_t, uint64_t>> calls;
};

void write_bytes(const fs::path& path, const std::vector<uint8_t>& front, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(front.data()), static_cast<std::streamsize>(front.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Case {
    const char* what;
    uint64_t volume_size;    // 0: one archive
    size_t stub_size;        // bytes in front of the first volume
    bool second_elsewhere;   // the second volume is not beside the first: asked for
};

TEST(ExtractionProgress, CountsTheWholeSetOnceFromWhereTheArchiveBegins) {
    const Case cases[] = {
        {"one archive after a stub", 0, 70000, false},
        {"a set of four", 9000, 0, false},
        {"a set after a stub", 9000, 70000, false},
        {"a set whose second volume is elsewhere", 9000, 0, true},
    };
    std::mt19937 rng(7);
    std::vector<uint8_t> data(30000);
    for (uint8_t& b : data) b = uint8_t(rng());
    PackItem item;
    item.name = "data.bin";
    for (const Case& c : cases) {
        const fs::path dir = fs::temp_directory_path() / ("zup_progress_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "elsewhere");
        PackOptions options;
        options.level = 0;
        options.volume_size = c.volume_size;
        PackResult packed;
        ASSERT_TRUE(pack_archive(
            {item}, options, [&](const PackItem&, std::vector<uint8_t>& out) { out = data; return true; },
            [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); }, nullptr, packed))
            << packed.error;
        const std::vector<std::string> names =
            volume_file_names((dir / "set.zup").string(), packed.volumes.size(), false);
        ASSERT_EQ(packed.volumes.size(), c.volume_size == 0 ? 1u : 4u) << c.what;
        uint64_t set_bytes = 0;
        ProgressRecorder ui;
        for (size_t v = 0; v < names.size(); ++v) {
            fs::path path = names[v];
            if (v == 1 && c.second_elsewhere) {
                path = dir / "elsewhere" / path.filename();
                ui.volume_answers.push_back(path.string());
                // The third is then looked for beside the second: asked for too, where it is.
                ui.volume_answers.push_back(names[2]);
            }
            write_bytes(path, std::vector<uint8_t>(v == 0 ? c.stub_size : 0, 0x90), packed.volumes[v]);
            set_bytes += packed.volumes[v].size();
        }
        reset_exit_code();
        ExtractOptions extract;
        extract.masks.push_back("*");
        extract.archive_names.emplace_back(names[0], std::u16string());
        extract.dest_path = (dir / "out").string() + "/";
        Extractor extractor(extract);
        extractor.extract_all();
        EXPECT_EQ(exit_code(), 0) << c.what;
        EXPECT_EQ(fs::file_size(dir / "out" / "data.bin"), data.size()) << c.what;

        ASSERT_FALSE(ui.calls.empty()) << c.what;
        uint64_t last_done = 0;
        for (const auto& [total, done] : ui.calls) {
            // A volume not found beside the one before counts once it is opened.
            if (!c.second_elsewhere) {
                EXPECT_EQ(total, set_bytes) << c.what;
            }
            EXPECT_LE(total, set_bytes) << c.what;
            EXPECT_GE(done, last_done) << c.what << ": the bar went back";
            // Full only at the end: a volume's end is not the set's.
            if (done == total) {
                EXPECT_EQ(total, set_bytes) << c.what;
            }
            last_done = done;
        }
        EXPECT_EQ(ui.calls.back().first, set_bytes) << c.what;
        // The last read ends where the last volume's closing block begins.
        EXPECT_GT(last_done + 64, set_bytes) << c.what;
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace zup
