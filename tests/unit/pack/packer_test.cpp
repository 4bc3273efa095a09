#include "pack/packer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "base/crc32.h"
#include "codec/lz/lz_compress.h"
#include "codec/ppm/ppm_match.h"
#include "crypt/key_derivation.h"
#include "extract/comment.h"
#include "pack/compressor.h"
#include "pack/volume_files.h"
#include "unit/crypt/crypt_test_util.h"
#include "unit/pack/pack_items.h"
#include "unit/pack/pack_test_util.h"

namespace zup {
namespace {

TEST(PackerVolumeNames, BothNumberingsFollowTheExtractorsDerivation) {
    struct Case {
        const char* output;
        bool old_names;
        std::vector<std::string> expected;
    };
    // With the new numbering just the first volume keeps a foreign extension: setup.exe gives
    // setup.part1.exe, then setup.part2.zup. A number already in the name sets the digit count, so
    // set.part01.zup continues as set.part02.zup. The extension starts at the last dot, which
    // leaves the one in v2.1-setup alone. With the old numbering the first volume keeps its name
    // and the second is z00, not z01.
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
    // The literal is split before the e because a hex escape takes every hex digit that follows;
    // unsplit, \x9F would swallow the e.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e\n";
    EXPECT_TRUE(looks_like_text(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
    const uint8_t binary[] = {'M', 'Z', 0, 1, 2, 3};
    EXPECT_FALSE(looks_like_text(binary, sizeof(binary)));
    // Zero bytes do not count as text, whatever the pointer refers to.
    EXPECT_FALSE(looks_like_text(binary, 0));
}

// Little-endian: bytes 0x34 0x12 at the offset give 0x1234. Neither helper checks bounds, so the
// caller must know that the bytes are there.
uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }
// The upper half is widened to uint32_t before the shift; as a promoted int, a value of 0x8000 or
// more would be shifted into the sign bit.
uint32_t get32(const std::vector<uint8_t>& v, size_t at) { return get16(v, at) | uint32_t(get16(v, at + 2)) << 16; }

// Volumes stay within their size; every part that continues carries the CRC of its own packed
// bytes, the last one the file's CRC, and the parts join up to the stored data.
TEST(PackerVolumes, PartsFitAndCarryTheirCrcs) {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(10000);
    for (uint8_t& b : data) b = uint8_t(rng());
    PackItem item;
    item.name = "data.bin";
    PackOptions options;
    // Level 0 stores the bytes unchanged, which is what lets the parts be joined and compared with
    // the input without a decoder.
    options.level = 0;
    options.volume_size = 3000;
    PackResult result;
    ASSERT_TRUE(pack_archive(
        {item}, options, [&](const PackItem&, std::vector<uint8_t>& out) { out = data; return true; },
        [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); }, nullptr, result));
    // Three volumes of 3000 bytes cannot hold 10000 even without headers, so the remainder needs a
    // fourth.
    ASSERT_EQ(result.volumes.size(), 4u);
    std::vector<uint8_t> joined;
    for (size_t v = 0; v < result.volumes.size(); ++v) {
        const std::vector<uint8_t>& vol = result.volumes[v];
        EXPECT_LE(vol.size(), options.volume_size);
        // The marker takes 7 bytes and the main block 13. Within a block, the type is at offset 2,
        // the flags at 3 and the header size at 5.
        const size_t main_flags = get16(vol, 7 + 3);
        EXPECT_EQ((main_flags & 0x0100) != 0, v == 0);  // first volume
        EXPECT_NE(main_flags & 0x0011, 0u);              // volume, new numbering
        // The file block starts at byte 20. Its packed size is at offset 7 and its CRC at 16, both
        // 32 bits wide.
        const size_t file = 7 + 13;
        ASSERT_EQ(vol[file + 2], 0x74);
        const uint16_t flags = get16(vol, file + 3), head_size = get16(vol, file + 5);
        const uint32_t pack_size = get32(vol, file + 7), crc = get32(vol, file + 16);
        const bool last = v + 1 == result.volumes.size();
        // Bit 0x0001 says that the part continues one from the volume before, bit 0x0002 that it
        // goes on in the next. Of the four volumes, the first has only the second bit, the middle
        // two have both, and the last has only the first.
        EXPECT_EQ((flags & 0x0001) != 0, v != 0);
        EXPECT_EQ((flags & 0x0002) != 0, !last);
        const uint8_t* part = vol.data() + file + head_size;
        // crc32_update works on the raw register, so the caller passes the all-ones start value
        // and inverts the result to get the usual CRC-32.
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

// The names of the file blocks of a one-volume archive, in their order.
std::vector<std::string> stored_names(const std::vector<uint8_t>& volume) {
    std::vector<std::string> names;
    size_t at = 7 + 13;  // after the marker and the main block
    // The bound keeps the 32 fixed header bytes before the name inside the volume. The walk ends
    // at the first block of another type, such as the end block.
    while (at + 32 <= volume.size() && volume[at + 2] == 0x74) {
        const uint16_t head_size = get16(volume, at + 5);
        const uint32_t pack_size = get32(volume, at + 7);
        const uint16_t name_size = get16(volume, at + 26);
        names.emplace_back(reinterpret_cast<const char*>(volume.data() + at + 32), name_size);
        at += head_size + pack_size;
    }
    return names;
}

TEST(PackerOrder, SolidArchivesPutFoldersFirstThenFilesByExtensionAndName) {
    // Given in the order a folder walk yields them: each folder before what it holds.
    const std::vector<std::string> given = {"b", "b\\z.txt", "b\\a.h", "a.txt", "c", "c\\M.H", "c\\readme", "a.h"};
    std::vector<PackItem> items;
    for (const std::string& name : given) {
        PackItem item;
        item.name = name;
        // In this list only the folders b and c have one-letter names.
        item.directory = name.size() == 1 && name != "a";
        item.source = name;
        items.push_back(item);
    }
    const auto load = [](const PackItem& item, std::vector<uint8_t>& out) {
        // The shared wording gives a solid stream something to match across files, while the name
        // keeps each file's contents distinct.
        const std::string text = "the contents of " + item.name + " and a line all files share\n";
        out.assign(text.begin(), text.end());
        return true;
    };
    const auto random = [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); };
    struct Case {
        bool solid;
        PpmMode ppm;
        std::vector<std::string> expected;
    };
    // After the folders, readme leads because it has no extension, then come the h files and the
    // txt files. Case is ignored: compared as bytes, the H of c\M.H would sort before h and put
    // that file ahead of a.h.
    const std::vector<std::string> sorted = {"b", "c", "c\\readme", "a.h", "b\\a.h", "c\\M.H", "a.txt", "b\\z.txt"};
    const Case cases[] = {
        {false, PpmMode::kOff, given},  // not solid: as given
        {true, PpmMode::kOff, sorted},
        {true, PpmMode::kAuto, sorted},  // all text: one PPM stream, the same order
    };
    for (const Case& c : cases) {
        PackOptions options;
        options.level = 1;
        options.solid = c.solid;
        options.ppm = c.ppm;
        PackResult result;
        ASSERT_TRUE(pack_archive(items, options, load, random, nullptr, result)) << result.error;
        ASSERT_EQ(result.volumes.size(), 1u);
        EXPECT_EQ(stored_names(result.volumes[0]), c.expected) << "solid " << c.solid;
    }
}

// In a solid archive a file's copies follow it, wherever their names sort: a copy is then in
// the window, even with more than a window's worth of other files between the names. A file of
// the same size but other content keeps its place.
TEST(PackerOrder, CopiesFollowTheirTwinInASolidArchive) {
    std::map<std::string, std::vector<uint8_t>> content;
    std::mt19937 rng(5);
    auto random_bytes = [&](size_t n) {
        std::vector<uint8_t> b(n);
        for (uint8_t& x : b) x = uint8_t(rng());
        return b;
    };
    content["a\\data.bin"] = random_bytes(50000);
    content["b\\filler.bin"] = random_bytes(kLzWindowSize + (kLzWindowSize >> 3));
    content["c\\data.bin"] = content["a\\data.bin"];
    content["d\\other.bin"] = random_bytes(50000);
    const PackLoader load = pack_test::loader_of(content);
    const auto random = [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); };
    auto pack = [&](PackResult& result) {
        std::vector<PackItem> items;
        pack_test::add_items(content, items);
        PackOptions options;
        options.level = 1;
        options.solid = true;
        return pack_archive(items, options, load, random, nullptr, result);
    };
    PackResult result;
    ASSERT_TRUE(pack(result)) << result.error;
    ASSERT_EQ(result.volumes.size(), 1u);
    const std::vector<std::string> expected = {"a\\data.bin", "c\\data.bin", "b\\filler.bin", "d\\other.bin"};
    EXPECT_EQ(stored_names(result.volumes[0]), expected);
    // The copy costs next to nothing: its header and a few matches.
    content.erase("c\\data.bin");
    PackResult without;
    ASSERT_TRUE(pack(without)) << without.error;
    EXPECT_LT(result.volumes[0].size(), without.volumes[0].size() + 1000);
}

// Alike files meet in a solid archive across kinds and folders (a library's archive and its
// shared object; two copies of notes), the folders still first and text still first under
// --ppm=auto; the same archive whatever the number of threads.
TEST(PackerOrder, AlikeFilesMeetAcrossKindsAndFolders) {
    std::mt19937 rng(7);
    auto random_bytes = [&](size_t n) {
        std::vector<uint8_t> b(n);
        for (uint8_t& x : b) x = uint8_t(rng());
        return b;
    };
    auto letters = [&](size_t n) {  // text of its own: random words
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i) b[i] = i % 9 == 8 ? uint8_t(i % 63 == 0 ? '\n' : ' ') : uint8_t('a' + rng() % 26);
        return b;
    };
    std::map<std::string, std::vector<uint8_t>> content;
    content["a\\lib.a"] = random_bytes(6000);
    content["z\\lib.so"] = random_bytes(1000);
    content["z\\lib.so"].insert(content["z\\lib.so"].end(), content["a\\lib.a"].begin(), content["a\\lib.a"].end() - 1000);
    content["a\\notes.txt"] = pack_test::make_text(6000, 3);
    content["z\\notes.c"] = letters(500);
    content["z\\notes.c"].insert(content["z\\notes.c"].end(), content["a\\notes.txt"].begin(), content["a\\notes.txt"].end());
    content["a\\n.h"] = letters(6000);
    std::vector<PackItem> items;
    for (const char* folder : {"z", "a"}) {
        PackItem item;
        item.name = folder;
        item.directory = true;
        items.push_back(item);
    }
    pack_test::add_items(content, items);
    const PackLoader load = pack_test::loader_of(content);
    const auto random = [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); };
    struct Case {
        PpmMode ppm;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {PpmMode::kOff, {"z", "a", "a\\lib.a", "z\\lib.so", "z\\notes.c", "a\\notes.txt", "a\\n.h"}},
        {PpmMode::kAuto, {"z", "a", "z\\notes.c", "a\\notes.txt", "a\\n.h", "a\\lib.a", "z\\lib.so"}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> first;
        for (int threads : {1, 3}) {
            PackOptions options;
            options.level = 1;
            options.solid = true;
            options.ppm = c.ppm;
            options.ppm_order = 4;
            options.ppm_memory_mib = 8;
            options.threads = threads;
            PackResult result;
            ASSERT_TRUE(pack_archive(items, options, load, random, nullptr, result)) << result.error;
            ASSERT_EQ(result.volumes.size(), 1u);
            EXPECT_EQ(stored_names(result.volumes[0]), c.expected) << "ppm " << int(c.ppm);
            if (threads == 1) first = result.volumes;
            else EXPECT_TRUE(result.volumes == first) << "ppm " << int(c.ppm) << " with " << threads << " threads";
        }
    }
}

// Level 6, a volume size of 100, header encryption with no password set here, and PPM order 17
// must each make pack_archive return false.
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

// Every enciphered file has a salt of its own, so the packer derives its keys beside the
// shared key cache: no copy of the password stays there, and the workers derive side by side.
TEST(PackerKeys, NoPasswordLeftInTheSharedKeyCache) {
    const Secret password = test::secret("secret");
    std::vector<PackItem> items(3);
    for (size_t i = 0; i < items.size(); ++i) items[i].name = "f" + std::to_string(i) + ".txt";
    const PackLoader load = [](const PackItem& item, std::vector<uint8_t>& out) {
        out = pack_test::make_text(5000, uint32_t(item.name[1]));
        return true;
    };
    for (bool headers : {false, true}) {
        key_cache().clear();
        const uint64_t computed = key_cache().computed();
        PackOptions options;
        options.level = 1;
        options.password = &password;
        options.encrypt_headers = headers;
        options.threads = 2;
        PackResult result;
        uint8_t next = 0;
        ASSERT_TRUE(pack_archive(items, options, load, [&](uint8_t* b, size_t n) { std::fill(b, b + n, ++next); },
                                 nullptr, result))
            << result.error;
        // The cache starts empty: anything the packer asked of it would have been computed.
        EXPECT_EQ(key_cache().computed(), computed) << "headers " << headers;
    }
}

// The script reaches the stubs as it was written: UTF-8 as the format's UTF-16 comment (the
// Windows stubs read it whole whatever their code page), plain ASCII and a script saved in the
// ANSI code page (no UTF-8) as its own bytes, which the stubs read in that code page. Such a
// script used to be cut at its first non-UTF-8 byte.
TEST(PackerComment, ScriptsReadBackAsWritten) {
    struct Case {
        const char* name;
        std::string script;
        bool utf16;
    };
    const Case cases[] = {
        {"ascii", "Title=Setup\r\nPath=C:\\App\r\n", false},
        {"utf8", "Title=\xD0\xA3\xD1\x81\r\nPath=C:\\zup\xE3\x83\x86\r\n", true},
        {"ansi", "Title=Caf\xE9 M\xFCller\r\nPath=C:\\ZupAnsi\r\n", false},
    };
    for (const Case& c : cases) {
        PackItem item;
        item.name = "a.txt";
        PackOptions options;
        options.level = 0;
        options.has_comment = true;
        options.comment.assign(c.script.begin(), c.script.end());
        PackResult result;
        ASSERT_TRUE(pack_archive(
            {item}, options, [](const PackItem&, std::vector<uint8_t>& out) { out = {'x'}; return true; },
            [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); }, nullptr, result))
            << c.name;
        ASSERT_EQ(result.volumes.size(), 1u);
        const std::vector<uint8_t>& archive = result.volumes[0];
        // The comment is the sub-block after the main block: its attributes say UTF-16.
        const size_t sub = 7 + 13;
        ASSERT_EQ(archive[sub + 2], 0x7A) << c.name;
        EXPECT_EQ((get32(archive, sub + 28) & 1) != 0, c.utf16) << c.name;
        const std::string path = ::testing::TempDir() + "/zup_comment_" + c.name + ".zup";
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(archive.data(), 1, archive.size(), out);
        std::fclose(out);
        std::string text;
        read_archive_comment(path, text);
        EXPECT_EQ(text, c.script) << c.name;
        std::remove(path.c_str());
    }
}

// The same archive whatever the number of threads: the files go to the workers in any order
// and finish in any order, yet the writer lays them out, and the salts are drawn, as one thread
// would. Files past one piece (a few MiB) and a run of small ones are in every case.
TEST(PackerThreads, SameArchiveForEveryThreadCount) {
    struct Case {
        const char* name;
        int level;
        PpmMode ppm;
        bool solid;
        const char* password;
        bool headers;
        uint64_t volume_size;
    };
    const Case cases[] = {
        {"stored", 0, PpmMode::kOff, false, "", false, 0},
        {"lz", 1, PpmMode::kOff, false, "", false, 0},
        {"lz_solid", 1, PpmMode::kOff, true, "", false, 0},
        {"ppm", 2, PpmMode::kOn, false, "", false, 0},
        {"ppm_auto_solid", 1, PpmMode::kAuto, true, "", false, 0},
        {"encrypted", 1, PpmMode::kAuto, false, "secret", false, 0},
        {"encrypted_headers_solid_volumes", 1, PpmMode::kOff, true, "secret", true, 1 << 20},
        {"stored_volumes", 0, PpmMode::kOff, false, "secret", false, 300000},
    };
    std::map<std::string, std::vector<uint8_t>> data;
    data["big.txt"] = pack_test::make_text(4000000, 1);
    data["random.bin"] = pack_test::make_random(200000, 2);
    data["empty"] = {};
    for (int i = 0; i < 12; ++i) data["small" + std::to_string(i) + ".txt"] = pack_test::make_text(3000 + i * 500, 10 + i);
    std::vector<PackItem> items;
    PackItem folder;
    folder.name = "dir";
    folder.directory = true;
    items.push_back(folder);
    for (const auto& [name, bytes] : data) {
        PackItem item;
        item.name = "dir\\" + name;
        item.source = name;
        items.push_back(item);
    }
    const PackLoader load = [&](const PackItem& item, std::vector<uint8_t>& out) {
        out = data.at(item.source);
        return true;
    };
    for (const Case& c : cases) {
        const Secret password = test::secret(c.password);
        std::vector<std::vector<uint8_t>> first;
        for (int threads : {1, 2, 4}) {
            PackOptions options;
            options.level = c.level;
            options.ppm = c.ppm;
            options.solid = c.solid;
            options.password = &password;
            options.encrypt_headers = c.headers;
            options.volume_size = c.volume_size;
            options.ppm_order = 4;
            options.ppm_memory_mib = 8;
            options.threads = threads;
            uint32_t counter = 0;
            const PackRandom random = [&](uint8_t* b, size_t n) {
                for (size_t i = 0; i < n; ++i) b[i] = uint8_t(++counter * 37);
            };
            PackResult result;
            ASSERT_TRUE(pack_archive(items, options, load, random, nullptr, result)) << c.name << ": " << result.error;
            EXPECT_EQ(result.stats.files, data.size()) << c.name;
            if (threads == 1) {
                first = result.volumes;
                EXPECT_EQ(first.size() > 1, c.volume_size != 0) << c.name;
            } else {
                EXPECT_TRUE(result.volumes == first) << c.name << " with " << threads << " threads";
            }
        }
    }
}

// A file packed in pieces decodes to the file: the pieces continue one stream (window, tables,
// filter numbers, the PPM model), whatever their sizes and wherever filter blocks fall.
TEST(PackerPieces, PiecesJoinIntoOneFileStream) {
    struct Case {
        const char* name;
        int level;  // 0: PPM
        std::vector<size_t> pieces;
    };
    const Case cases[] = {
        {"lz1", 1, {100000, 1, 300000, 250000}},
        {"lz3", 3, {0x3A000, 0x3A000 * 2, 77777}},
        {"lz5", 5, {100000, 1, 300000, 250000}},
        {"ppm", 0, {50000, 1, 200000, 400000}},
    };
    // Text with x86-like call records inside, so that a filter is chosen.
    pack_test::Bytes data = pack_test::make_text(800000, 4);
    for (size_t at = 1000; at + 5 < data.size(); at += 97) {
        data[at] = 0xE8;
        data[at + 1] = uint8_t(at >> 3);
        data[at + 2] = uint8_t(at >> 11);
        data[at + 3] = 0;
        data[at + 4] = 0;
    }
    for (const Case& c : cases) {
        pack_test::Bytes packed;
        LzPacker lz;
        PpmEncoder ppm;
        PpmMatchFinder finder;
        PpmPartState state;
        PpmMatchOptions ppm_options;
        ppm_options.order = 6;
        ppm_options.memory_mib = 16;
        size_t at = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const bool last = i + 1 == c.pieces.size();
            const size_t n = last ? data.size() - at : c.pieces[i];
            std::vector<uint8_t> out;
            if (c.level == 0) {
                ASSERT_TRUE(ppm_encode_part(ppm, &finder, data.data() + at, n, ppm_options, false, i == 0, last, state, out));
            } else {
                out = lz.pack_part(data.data() + at, n, c.level, false, i == 0, last);
            }
            packed.insert(packed.end(), out.begin(), out.end());
            at += n;
        }
        if (c.level != 0) {
            EXPECT_NE(lz.stats().x86_blocks, 0u) << c.name;
        }
        EXPECT_EQ(pack_test::decode_one(packed, data.size()), data) << c.name;
    }
}

}  // namespace
}  // namespace zup
