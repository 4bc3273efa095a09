// Whole files packed by LzPacker and unpacked by the real LzDecoder, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "codec/lz/lz_compress.h"
#include "unit/pack/pack_test_util.h"

namespace zup {
namespace {

using pack_test::Bytes;

// Copies from a handful of distances that take turns, with a few literals between and often the
// same length twice: what the recent-distance matches and the last-match symbol are for. A
// parse that loses track of the decoder's recent distances decodes this wrongly.
Bytes make_turns(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out = pack_test::make_random(4096, seed);
    const uint32_t kDistances[] = {7, 64, 333, 4096, 0x2400, 0x41000};
    uint32_t last_len = 5;
    while (out.size() < n) {
        const uint32_t d = kDistances[rng() % (out.size() > 0x41000 ? 6 : 4)];
        const uint32_t len = rng() % 3 == 0 ? last_len : 2 + rng() % 40;
        last_len = len;
        for (uint32_t k = 0; k < len; ++k) out.push_back(out[out.size() - d]);
        for (uint32_t k = rng() % 3; k > 0; --k) out.push_back(uint8_t(rng()));
    }
    out.resize(n);
    return out;
}

enum class ExpectFilter { kNone, kX86, kX64, kDelta, kAny };

struct CorpusCase {
    const char* name;
    std::function<Bytes()> make;
    ExpectFilter filter;
};

const std::vector<CorpusCase>& corpus() {
    static const std::vector<CorpusCase> cases = {
        {"text", [] { return pack_test::make_text(400000, 1); }, ExpectFilter::kNone},
        {"source", [] { return pack_test::make_source_code(300000); }, ExpectFilter::kNone},
        // x86-64 code: the RIP-relative fields take the x86-64 filter.
        {"executable", [] { return pack_test::read_file_prefix("/bin/bash", 1200000); },
         ExpectFilter::kX64},
        {"records", [] { return pack_test::make_records(20000); }, ExpectFilter::kAny},
        {"image24", [] { return pack_test::make_image(317, 400); }, ExpectFilter::kDelta},
        {"audio16", [] { return pack_test::make_audio(120000); }, ExpectFilter::kDelta},
        {"random", [] { return pack_test::make_random(300000, 9); }, ExpectFilter::kNone},
        {"turns", [] { return make_turns(600000, 3); }, ExpectFilter::kAny},
        // Longer than the window: matches and flushes wrap around it.
        {"runs", [] { return pack_test::make_runs(5500000); }, ExpectFilter::kNone},
    };
    return cases;
}

const Bytes& corpus_data(size_t i) {
    static std::vector<Bytes> data(corpus().size());
    if (data[i].empty()) data[i] = corpus()[i].make();
    return data[i];
}

class LzPackCorpus : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(LzPackCorpus, RoundTripsAlone) {
    const auto [index, level] = GetParam();
    const CorpusCase& c = corpus()[index];
    const Bytes& data = corpus_data(index);
    ASSERT_GT(data.size(), 1000u) << c.name;

    LzPacker packer;
    const Bytes packed = packer.pack_file(data.data(), data.size(), level, false);
    const LzPackStats stats = packer.stats();
    switch (c.filter) {
        case ExpectFilter::kNone:
            EXPECT_EQ(stats.x86_blocks + stats.delta_blocks, 0u) << c.name;
            break;
        case ExpectFilter::kX86:
            EXPECT_GT(stats.x86_blocks, 0u) << c.name;
            break;
        case ExpectFilter::kX64:
            EXPECT_GT(stats.x64_blocks, 0u) << c.name;
            break;
        case ExpectFilter::kDelta:
            EXPECT_GT(stats.delta_blocks, 0u) << c.name;
            break;
        case ExpectFilter::kAny:
            break;
    }
    if (c.filter != ExpectFilter::kNone) {
        EXPECT_LT(packed.size(), data.size());
    }

    const Bytes out = pack_test::decode_one(packed, data.size());
    ASSERT_EQ(out.size(), data.size()) << c.name;
    EXPECT_TRUE(out == data) << c.name << " level " << level;
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<size_t, int>>& info) {
    return std::string(corpus()[std::get<0>(info.param)].name) + "_level" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Levels, LzPackCorpus,
                         ::testing::Combine(::testing::Range<size_t>(0, corpus().size()),
                                            ::testing::Values(kLzLevelFastest, 3, 4, kLzLevelBest)),
                         case_name);

// Each level packs smaller than the one below it (on kinds where LZ has work to do).
TEST(LzPackLevels, EachLevelSmallerThanTheOneBelow) {
    for (const char* name : {"text", "source", "executable", "records", "turns"}) {
        size_t i = 0;
        while (std::string(corpus()[i].name) != name) ++i;
        const Bytes& data = corpus_data(i);
        size_t below = SIZE_MAX;
        for (int level = kLzLevelFastest; level <= kLzLevelBest; ++level) {
            const size_t size = lz_compress(data.data(), data.size(), level).size();
            EXPECT_LT(size, below) << name << " level " << level;
            below = size;
        }
    }
}

// All corpus files as one solid stream, decoded with small reads so that the refill runs at
// every buffer position.
TEST(LzPackSolid, CorpusAsOneSolidStream) {
    LzPacker packer;
    std::vector<pack_test::PackedFile> files;
    for (size_t i = 0; i < corpus().size(); ++i) {
        const Bytes& data = corpus_data(i);
        files.push_back({packer.pack_file(data.data(), data.size(), 2, i > 0), data.size(), i > 0});
    }
    const std::vector<Bytes> out = pack_test::decode_files(files, 4096);
    for (size_t i = 0; i < corpus().size(); ++i)
        EXPECT_TRUE(out[i] == corpus_data(i)) << corpus()[i].name;
}

// The binary-tree match finder of the best level keeps its tree across the files of a solid
// stream: the second copy of a file finds the first one through it, and the stream decodes.
TEST(LzPackSolid, BestLevelTreeCarriesOver) {
    const Bytes text = pack_test::make_text(300000, 4);
    const Bytes runs = pack_test::make_runs(600000);
    LzPacker packer;
    std::vector<pack_test::PackedFile> files;
    for (const Bytes* d : {&text, &runs, &text})
        files.push_back({packer.pack_file(d->data(), d->size(), kLzLevelBest, !files.empty()), d->size(),
                         !files.empty()});
    EXPECT_LT(files[2].packed.size() * 20, files[0].packed.size());
    const std::vector<Bytes> out = pack_test::decode_files(files, 4096);
    EXPECT_TRUE(out[0] == text);
    EXPECT_TRUE(out[1] == runs);
    EXPECT_TRUE(out[2] == text);
}

// Many small files of one solid stream at the tree levels, made of lines that share long
// starts and differ late, cut anywhere: the end of a file often repeats earlier text further
// than the data so far reaches. The tree must not take in a suffix it could compare only that
// far, or the files after it decode wrongly.
TEST(LzPackSolid, TreeLevelsKeepOrderAcrossFileEnds) {
    static const char* kStarts[] = {"extern void VG_(needs_", "extern Bool VG_(tdict_", "   /* The tool ",
                                    "#define VG_TRACK_", "extern void VG_(track_"};
    std::mt19937 rng(1);
    std::string text;
    while (text.size() < 300000) {
        text += kStarts[rng() % 5];
        const int words = 1 + int(rng() % 3);
        for (int w = 0; w < words; ++w) text += kStarts[rng() % 5] + 3;
        text += std::to_string(rng() % 50);
        text += rng() % 2 ? ");\n" : " */\n";
    }
    for (int level : {4, kLzLevelBest}) {
        LzPacker packer;
        std::vector<pack_test::PackedFile> files;
        std::vector<Bytes> inputs;
        size_t at = 0;
        for (int n = 0; at < text.size(); ++n) {
            const size_t size = std::min<size_t>(text.size() - at, 1 + rng() % 4000);
            inputs.emplace_back(text.begin() + long(at), text.begin() + long(at + size));
            at += size;
            const Bytes& d = inputs.back();
            files.push_back({packer.pack_file(d.data(), d.size(), level, n > 0), d.size(), n > 0});
        }
        const std::vector<Bytes> out = pack_test::decode_files(files);
        size_t wrong = 0;
        for (size_t i = 0; i < inputs.size(); ++i) wrong += out[i] != inputs[i];
        EXPECT_EQ(wrong, 0u) << "level " << level;
    }
}

// Pieces of text, code, records and noise as the files of one solid stream at the best level,
// each keeping the tables of the file before: the priced parse prices a file's start by the
// kept tables, weighs them against a set of its own, parses ranges twice from the matches it
// kept and ends blocks where a new set pays. Some files are long enough for many ranges.
TEST(LzPackSolid, BestLevelKeptTablesAcrossMixedFiles) {
    const Bytes kinds[] = {pack_test::make_text(300000, 5), pack_test::read_file_prefix("/bin/bash", 300000),
                           pack_test::make_records(8000), pack_test::make_random(100000, 3)};
    std::mt19937 rng(7);
    LzPacker packer;
    packer.set_keep_tables(true);
    std::vector<pack_test::PackedFile> files;
    std::vector<Bytes> inputs;
    for (int n = 0; n < 150; ++n) {
        const Bytes& src = kinds[rng() % 4];
        const size_t size = std::min<size_t>(src.size() - 1, n % 10 == 9 ? 90000 : 1 + rng() % 5000);
        const size_t at = rng() % (src.size() - size);
        inputs.emplace_back(src.begin() + long(at), src.begin() + long(at + size));
        const Bytes& d = inputs.back();
        files.push_back({packer.pack_file(d.data(), d.size(), kLzLevelBest, n > 0), d.size(), n > 0});
    }
    const std::vector<Bytes> out = pack_test::decode_files(files, 4096);
    size_t wrong = 0;
    for (size_t i = 0; i < inputs.size(); ++i) wrong += out[i] != inputs[i];
    EXPECT_EQ(wrong, 0u);
}

// A file repeated in a solid stream costs almost nothing the second time: the window, and
// the filter numbers, carry over.
TEST(LzPackSolid, RepeatedFileUsesTheWindow) {
    const Bytes exe = pack_test::read_file_prefix("/bin/bash", 400000);
    LzPacker packer;
    const Bytes first = packer.pack_file(exe.data(), exe.size(), 3, false);
    const Bytes second = packer.pack_file(exe.data(), exe.size(), 3, true);
    EXPECT_LT(second.size() * 20, first.size());
    const auto out = pack_test::decode_files({{first, exe.size(), false}, {second, exe.size(), true}});
    EXPECT_TRUE(out[0] == exe);
    EXPECT_TRUE(out[1] == exe);
}

// Filtered blocks all through a file longer than the window: the decoder's flushes, which
// stop at a block that is not complete yet, fall inside filter blocks.
TEST(LzPackEdge, FilterBlocksAcrossWindowFlushes) {
    const Bytes audio = pack_test::make_audio(1200000);
    ASSERT_GT(audio.size(), size_t(kLzWindowSize));
    LzPacker packer;
    const Bytes packed = packer.pack_file(audio.data(), audio.size(), kLzLevelFastest, false);
    EXPECT_GT(packer.stats().delta_blocks, 30u);
    EXPECT_TRUE(pack_test::decode_one(packed, audio.size()) == audio);
}

TEST(LzPackEdge, EmptyAndTinyFiles) {
    for (size_t n : {0, 1, 2, 3, 5, 17}) {
        const Bytes data = pack_test::make_random(n, uint32_t(n));
        const Bytes packed = lz_compress(data.data(), data.size(), 3);
        EXPECT_TRUE(pack_test::decode_one(packed, n) == data) << n;
    }
}

TEST(LzPackEdge, NonSolidFileAfterOthersStartsFresh) {
    const Bytes a = pack_test::make_text(50000, 2);
    const Bytes other = pack_test::make_source_code(200000);  // past the quick clearing of the tree
    for (int level : {3, kLzLevelBest}) {
        LzPacker packer;
        const Bytes pa = packer.pack_file(a.data(), a.size(), level, false);
        packer.pack_file(other.data(), other.size(), level, false);
        const Bytes pb = packer.pack_file(a.data(), a.size(), level, false);
        EXPECT_EQ(pa, pb) << level;
        LzPacker fresh;
        EXPECT_EQ(fresh.pack_file(a.data(), a.size(), level, false), pa) << level;
    }
}

}  // namespace
}  // namespace zup
