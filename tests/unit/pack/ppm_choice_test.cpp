#include "pack/ppm_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "unit/pack/pack_items.h"
#include "unit/pack/pack_test_util.h"

namespace zup {
namespace {

// Round figures: 1 ns per packed PPM byte, nothing for LZ, a budget of 1 ns per archive byte.
constexpr DecodeCosts kCosts = {1000, 0, 1000, 100};

TEST(PpmChoice, TakesTheMostSavedPerTimeAddedWithinTheBudget) {
    struct Case {
        const char* name;
        std::vector<TextGroup> groups;
        uint64_t archive_bytes;  // the budget in ns, with kCosts
        std::vector<bool> expected;
    };
    const Case cases[] = {
        // Same time added (100 ns): room for one, the one that saves more wins wherever it is.
        {"denser_last", {{1000, 150, 100}, {1000, 300, 100}}, 150, {false, true}},
        {"denser_first", {{1000, 300, 100}, {1000, 150, 100}}, 150, {true, false}},
        {"tie_goes_first", {{1000, 200, 100}, {1000, 200, 100}}, 150, {true, false}},
        // Densities a thousandth apart (about a byte saved per 100 us added, as on a real tree)
        // are told apart, not tied.
        {"close_densities", {{200000000, 100001000, 100000000}, {200000000, 100001001, 100000000}}, 150000000,
         {false, true}},
        // The densest overruns the budget: passed over for a smaller one after it.
        {"overrun_passed_over", {{9000, 2000, 1000}, {1000, 150, 100}}, 500, {false, true}},
        // No saving, no PPM, however large the budget.
        {"no_saving", {{1000, 100, 100}, {1000, 90, 100}, {0, 0, 0}}, 1u << 30, {false, false, false}},
        {"no_budget", {{1000, 300, 100}}, 0, {false}},
        {"all_fit", {{1000, 300, 100}, {1000, 150, 100}, {5000, 900, 800}}, 1000, {true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_ppm_groups(c.groups, c.archive_bytes, kCosts), c.expected) << c.name;
}

// On many random groups: the time added stays within the budget, nothing that saves nothing is
// taken, and a group that saves is left out only when it did not fit what the groups that save
// as much or more per time added had left.
TEST(PpmChoice, NeverOverrunsTheBudgetAndLeavesOutOnlyWhatDidNotFit) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<TextGroup> groups(1 + rng() % 40);
        for (TextGroup& g : groups) {
            g.bytes = 1 + rng() % (4u << 20);
            g.lz_bytes = g.bytes / (2 + rng() % 8);
            g.ppm_bytes = g.lz_bytes * (70 + rng() % 40) / 100;
        }
        const uint64_t archive_bytes = rng() % (64u << 20);
        const std::vector<bool> chosen = choose_ppm_groups(groups, archive_bytes, kDecodeCosts);
        const uint64_t budget =
            archive_bytes * kDecodeCosts.lz_install_per_byte / 1000 * kDecodeCosts.budget_percent / 100;
        auto dens = [&](size_t i) {
            return double(groups[i].lz_bytes - groups[i].ppm_bytes) / double(ppm_extra_ns(groups[i], kDecodeCosts));
        };
        uint64_t spent = 0;
        for (size_t i = 0; i < groups.size(); ++i) {
            if (!chosen[i]) continue;
            ASSERT_LT(groups[i].ppm_bytes, groups[i].lz_bytes);
            spent += ppm_extra_ns(groups[i], kDecodeCosts);
        }
        ASSERT_LE(spent, budget) << "round " << round;
        for (size_t i = 0; i < groups.size(); ++i) {
            if (chosen[i] || groups[i].ppm_bytes >= groups[i].lz_bytes) continue;
            uint64_t before = 0;  // by the groups taken that are as dense (within rounding) or denser
            for (size_t j = 0; j < groups.size(); ++j)
                if (chosen[j] && dens(j) >= dens(i) * (1 - 1e-6)) before += ppm_extra_ns(groups[j], kDecodeCosts);
            EXPECT_GT(ppm_extra_ns(groups[i], kDecodeCosts), budget - std::min(budget, before))
                << "round " << round << ": group " << i << " was left out";
        }
    }
}

TEST(PpmChoice, ModelMemoryFollowsTheChosenTextUpToTheLevels) {
    struct Case {
        uint64_t bytes;
        int level_mib;
        int expected;
    };
    const Case cases[] = {
        {0, 128, 8},         {1u << 20, 128, 8},  {(2u << 20) + 1, 128, 16}, {6u << 20, 128, 32},
        {100u << 20, 128, 128}, {100u << 20, 32, 32}, {0, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ppm_memory_for(c.bytes, c.level_mib), c.expected) << c.bytes << " bytes, level " << c.level_mib;
}

// Through the packer: the chosen text goes to PPM as whole groups, a copy goes where its twin
// goes, the rest to LZ, and the archive (checked by the packer's decoding) is the same for every
// thread count.
TEST(PpmChoice, PackerSendsChosenGroupsToPpmTheSameForEveryThreadCount) {
    std::map<std::string, std::vector<uint8_t>> data;
    // The binary makes the budget (the same time whatever the share of it); the two kinds of
    // text compete for it.
    data["big.bin"] = pack_test::make_random(size_t(3 << 20) * 60 / kDecodeCosts.budget_percent, 1);
    for (int i = 0; i < 6; ++i) data["a" + std::to_string(i) + ".txt"] = pack_test::make_text(6000 + 700 * i, 20 + i);
    for (int i = 0; i < 6; ++i) data["b" + std::to_string(i) + ".log"] = pack_test::make_text(5000 + 300 * i, 40 + i);
    data["copy.log"] = data["b0.log"];
    std::vector<PackItem> items;
    pack_test::add_items(data, items);
    const PackLoader load = pack_test::loader_of(data);
    // Level 5 takes the budget's own model order, for the samples and the stream alike.
    for (int level : {3, 5}) {
        std::vector<uint8_t> first;
        for (int threads : {1, 2, 4}) {
            PackOptions options;
            options.level = level;
            options.solid = true;
            options.ppm = PpmMode::kBudget;
            options.threads = threads;
            const PackRandom random = [](uint8_t* b, size_t n) { std::fill(b, b + n, 1); };
            PackResult result;
            ASSERT_TRUE(pack_archive(items, options, load, random, nullptr, result)) << result.error;
            ASSERT_EQ(result.volumes.size(), 1u);
            // Some text but not all of it: one kind of the two and the copy with its twin.
            EXPECT_EQ(result.stats.ppm_files, 7u) << "level " << level << ", " << threads << " threads";
            if (threads == 1)
                first = result.volumes[0];
            else
                EXPECT_TRUE(result.volumes[0] == first) << "level " << level << ", " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace zup
