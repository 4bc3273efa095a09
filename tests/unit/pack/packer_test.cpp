#include "pack/packer.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/crc32.h"

namespace zup {
namespace {

TEST(PackerVolumeNames, BothNumberingsFollowTheExtractorsDerivation) {
    struct Case {
        const char* output;
        bool old_names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"arc.zup", false, {"arc.part1.zup", "arc.part2.zup", "arc.part3.zup"}},
        {"setup.exe", false, {"setup.part1.exe", "setup.part2.zup", "setup.part3.zup"}},
        {"setup", false, {"setup.part1", "setup.part2", "setup.part3"}},
        {"set.part01.zup", false, {"set.part01.zup", "set.part02.zup", "set.part03.zup"}},
        {"v2.1-setup.exe", false, {"v2.1-setup.part1.exe", "v2.1-setup.part2.zup", "v2.1-setup.part3.zup"}},
        {"arc.zup", true, {"arc.zup", "arc.z00", "arc.z01"}},
        {"setup.exe", true, {"setup.exe", "setup.z00", "setup.z01"}},
        {"setup", true, {"setup", "setup.z00", "setup.z01"}},
    };
    for (const Case& c : cases) EXPECT_EQ(volume_file_names(c.output, 3, c.old_names), c.expected) << c.output;
    // One volume keeps the name as given.
    EXPECT_EQ(volume_file_names("arc.zup", 1, false), std::vector<std::string>{"arc.zup"});
}

TEST(PackerText, TextDetection) {
    const std::string text = "Hello, world.\r\n\tIndented line\n";
    EXPECT_TRUE(looks_like_text(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e\n";
    EXPECT_TRUE(looks_like_text(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
    const uint8_t binary[] = {'M', 'Z', 0, 1, 2, 3};
    EXPECT_FALSE(looks_like_text(binary, sizeof(binary)));
    EXPECT_FALSE(looks_like_text(binary, 0));
}

uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t>& v, size_t at) { return get16(v, at) | uint32_t(get16(v, at + 2)) << 16; }

// Volumes stay within their size; every part that continues carries the CRC of its own packed
// bytes, the last one the file's CRC, and the parts join up to the stored data.
TEST(PackerVolumes, PartsFitAndCarryTheirCrcs) {
    crc32_build_table();
    std::mt19937 rng(3);
    std::vector<uint8_t> data(10000);
    for (uint8_t& b : data) b = uint8_t(rng());
    PackItem item;
    item.name = "data.bin";
    PackOptions options;
    options.level = 0;
    options.volume_size = 3000;
    PackResult result;
    ASSERT_TRUE(pack_archive(
        {item}, options, [&](const PackItem&, std::vector<uint8_t>& out) { out = data; return true; },
        [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); }, nullptr, result));
    ASSERT_EQ(result.volumes.size(), 4u);
    std::vector<uint8_t> joined;
    for (size_t v = 0; v < result.volumes.size(); ++v) {
        const std::vector<uint8_t>& vol = result.volumes[v];
        EXPECT_LE(vol.size(), options.volume_size);
        const size_t main_flags = get16(vol, 7 + 3);
        EXPECT_EQ((main_flags & 0x0100) != 0, v == 0);  // first volume
        EXPECT_NE(main_flags & 0x0011, 0u);              // volume, new numbering
        const size_t file = 7 + 13;
        ASSERT_EQ(vol[file + 2], 0x74);
        const uint16_t flags = get16(vol, file + 3), head_size = get16(vol, file + 5);
        const uint32_t pack_size = get32(vol, file + 7), crc = get32(vol, file + 16);
        const bool last = v + 1 == result.volumes.size();
        EXPECT_EQ((flags & 0x0001) != 0, v != 0);
        EXPECT_EQ((flags & 0x0002) != 0, !last);
        const uint8_t* part = vol.data() + file + head_size;
        const uint32_t expected = last ? ~crc32_update(0xFFFFFFFF, data.data(), data.size())
                                       : ~crc32_update(0xFFFFFFFF, part, pack_size);
        EXPECT_EQ(crc, expected) << "volume " << v;
        joined.insert(joined.end(), part, part + pack_size);
        // The end block announces the next volume.
        const size_t end = file + head_size + pack_size;
        ASSERT_EQ(vol[end + 2], 0x7B);
        EXPECT_EQ((get16(vol, end + 3) & 0x0001) != 0, !last);
    }
    EXPECT_EQ(joined, data);
}

TEST(PackerOptions, RefusesWhatCannotBeRead) {
    PackResult result;
    auto load = [](const PackItem&, std::vector<uint8_t>&) { return true; };
    auto random = [](uint8_t*, size_t) {};
    PackOptions bad_level;
    bad_level.level = 6;
    EXPECT_FALSE(pack_archive({}, bad_level, load, random, nullptr, result));
    PackOptions tiny;
    tiny.volume_size = 100;
    EXPECT_FALSE(pack_archive({}, tiny, load, random, nullptr, result));
    PackOptions headers;
    headers.encrypt_headers = true;
    EXPECT_FALSE(pack_archive({}, headers, load, random, nullptr, result));
    PackOptions order;
    order.ppm = PpmMode::kOn;
    order.ppm_order = 17;
    EXPECT_FALSE(pack_archive({}, order, load, random, nullptr, result));
}

}  // namespace
}  // namespace zup
