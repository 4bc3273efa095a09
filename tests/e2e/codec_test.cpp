// Packed streams from the project's encoders, extracted by the real self-extractor: LZ with its
// filters over a corpus of file kinds, alone and solid, and PPM at several orders and model sizes.
#include <gtest/gtest.h>

#include "base/crc32.h"
#include "codec/lz/lz_compress.h"
#include "codec/ppm/ppm_encoder.h"
#include "e2e/sfx_runner.h"
#include "pack/archive_writer.h"
#include "unit/pack/pack_test_util.h"

namespace zup::e2e {
namespace {

using pack_test::Bytes;

struct CorpusFile {
    std::string name;
    Bytes data;
};

// 32-bit style code: E8 calls to a few targets between frame set-ups, no RIP-relative operand.
Bytes calls32(size_t size) {
    Bytes out;
    for (uint32_t i = 0; out.size() < size; ++i) {
        const uint32_t relative = 0x1000 + (i * 7 % 16) * 0x40 - uint32_t(out.size() + 5);
        out.push_back(0xE8);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(relative >> (8 * k)));
        for (uint8_t b : {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}) out.push_back(b);
    }
    out.resize(size);
    return out;
}

// The Linux stub (x86-64 code) takes the x86-64 filter, calls32.bin the x86 call filter.
std::vector<CorpusFile> corpus() {
    Bytes executable = pack_test::read_file_prefix(linux_stub().string(), 400000);
    return {
        {"calls32.bin", calls32(150000)},
        {"text.txt", pack_test::make_text(300000, 7)},
        {"source.cpp", pack_test::make_source_code(200000)},
        {"program.bin", executable},
        {"records.dat", pack_test::make_records(20000)},
        {"image.bmp", pack_test::make_image(300, 200)},
        {"audio.wav", pack_test::make_audio(100000)},
        {"random.bin", pack_test::make_random(100000, 3)},
        {"runs.bin", pack_test::make_runs(500000)},
    };
}

// Wraps data that is already packed. The size and CRC describe the unpacked bytes, because those
// are what the extractor has after unpacking.
ArchiveEntry packed_entry(const std::string& name, const Bytes& data, Bytes packed, bool solid) {
    ArchiveEntry e;
    e.name = name;
    e.data = std::move(packed);
    e.method = 0x33;
    e.unp_ver = 29;
    e.unp_size = data.size();
    // The running CRC starts from all ones and is inverted at the end, which crc32_update leaves
    // to its caller.
    e.file_crc = ~crc32_update(0xFFFFFFFF, data.data(), data.size());
    if (solid) e.extra_flags = 0x0010;
    return e;
}

// Writes the files into an archive (solid when asked), runs the stub, and compares every file.
void expect_round_trip(const fs::path& stub, const std::vector<CorpusFile>& files,
                       const std::vector<Bytes>& packed, bool solid) {
    // The block order is fixed: marker, main block, files, end block.
    ArchiveWriter w;
    w.marker();
    w.main_block(solid ? 0x0008 : 0);
    // The first file never carries the solid flag, even in a solid archive: it starts the stream
    // and has no earlier data to build on.
    for (size_t i = 0; i < files.size(); ++i) w.file(packed_entry(files[i].name, files[i].data, packed[i], solid && i > 0));
    w.end_block();
    TempDir root("codec");
    fs::create_directories(root / "dest");
    const fs::path exe = root / (stub.extension() == ".exe" ? "setup.exe" : "setup");
    make_sfx(stub, w.bytes(), exe);
    // The stub runs inside dest, and the relative entry names are looked up there afterwards.
    const RunResult r = run_program(exe, {"-s"}, root / "dest");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Comparing inside EXPECT_TRUE makes a failure print the file name instead of hundreds of
    // thousands of bytes.
    for (const CorpusFile& f : files) EXPECT_TRUE(read_file_bytes(root / "dest" / f.name) == f.data) << f.name;
}

TEST(Codec, LzEachFileAlone) {
    const std::vector<CorpusFile> files = corpus();
    for (int level : {1, 3, 5}) {
        SCOPED_TRACE(level);
        std::vector<Bytes> packed;
        for (const CorpusFile& f : files) packed.push_back(lz_compress(f.data.data(), f.data.size(), level));
        expect_round_trip(linux_stub(), files, packed, false);
    }
}

std::vector<Bytes> pack_solid(const std::vector<CorpusFile>& files, int level) {
    LzPacker packer;
    std::vector<Bytes> packed;
    uint32_t x86 = 0, x64 = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        packed.push_back(packer.pack_file(files[i].data.data(), files[i].data.size(), level, i > 0));
        x86 += packer.stats().x86_blocks - packer.stats().x64_blocks;
        x64 += packer.stats().x64_blocks;
    }
    // One stream holds both x86 filters' records.
    EXPECT_GT(x86, 0u);
    EXPECT_GT(x64, 0u);
    return packed;
}

// The corpus is built twice, once to pack and once to compare, so corpus() must return the same
// bytes on every call.
TEST(Codec, LzSolid) { expect_round_trip(linux_stub(), corpus(), pack_solid(corpus(), 4), true); }

TEST(Codec, LzSolidUnderWine) {
    if (!wine_available()) GTEST_SKIP() << "Wine or the Windows stub is absent";
    expect_round_trip(windows_stub(), corpus(), pack_solid(corpus(), 4), true);
}

TEST(Codec, PpmOrdersAndModelSizes) {
    const std::vector<CorpusFile> all = corpus();
    // The first four corpus files at five orders and two model sizes make ten archives of four
    // entries.
    const std::vector<CorpusFile> files = {all[0], all[1], all[2], all[3]};
    for (int order : {2, 4, 8, 16, 64}) {
        for (int memory : {1, 16}) {
            SCOPED_TRACE("order " + std::to_string(order) + ", " + std::to_string(memory) + " MiB");
            std::vector<Bytes> packed;
            for (const CorpusFile& f : files) {
                // A new encoder for each file, matching the non-solid archive in which every entry
                // has to unpack by itself.
                PpmEncoder encoder;
                Bytes out;
                ASSERT_TRUE(ppm_encode_file(encoder, f.data.data(), f.data.size(), {order, memory}, false, out));
                packed.push_back(std::move(out));
            }
            expect_round_trip(linux_stub(), files, packed, false);
        }
    }
}

TEST(Codec, PpmSolidRestartsItsModel) {
    // Well over a 1 MiB model's room: the model restarts several times within the stream.
    const std::vector<CorpusFile> files = {{"long1.txt", pack_test::make_text(1500000, 11)},
                                           {"long2.txt", pack_test::make_text(1500000, 12)}};
    // Both files go through one encoder, in archive order. The false and then true argument
    // matches the solid flag that expect_round_trip leaves off the first entry and sets on the
    // second.
    PpmEncoder encoder;
    std::vector<Bytes> packed(2);
    ASSERT_TRUE(ppm_encode_file(encoder, files[0].data.data(), files[0].data.size(), {16, 1}, false, packed[0]));
    ASSERT_TRUE(ppm_encode_file(encoder, files[1].data.data(), files[1].data.size(), {16, 1}, true, packed[1]));
    expect_round_trip(linux_stub(), files, packed, true);
}

}  // namespace
}  // namespace zup::e2e
