#include "pack/solid_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zup {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}

ContentSketch sketch_of(const Bytes& data) {
    ContentSketcher s;
    s.add(data.data(), data.size());
    return s.sketch();
}

// The 8-byte runs that cross the end of a piece count as those inside one: any split of a file
// gives the sketch of the whole.
TEST(SolidOrderSketch, PiecesOfAnySizeGiveTheWholeFilesSketch) {
    const Bytes data = random_bytes(20000, 1);
    const ContentSketch whole = sketch_of(data);
    const std::vector<std::vector<size_t>> splits = {
        {1}, {7}, {8}, {9}, {3, 1, 4, 1, 5, 9, 2, 6}, {6, 1, 1, 1, 1, 1, 1, 1, 1, 8}, {4096}, {19999, 1}};
    for (const std::vector<size_t>& split : splits) {
        ContentSketcher s;
        size_t at = 0;
        for (size_t k = 0; at < data.size(); ++k) {
            const size_t n = std::min(split[k % split.size()], data.size() - at);
            s.add(data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(s.sketch(), whole) << "pieces of " << split[0];
    }
}

TEST(SolidOrderSketch, LikenessFollowsSharedContent) {
    const Bytes a = random_bytes(30000, 2);
    Bytes half = a;  // the second half replaced: a third of the two files' runs shared
    const Bytes other = random_bytes(15000, 3);
    std::copy(other.begin(), other.end(), half.begin() + 15000);
    Bytes shifted(a.begin() + 1000, a.end());  // the same content moved: the same runs
    shifted.insert(shifted.end(), a.begin(), a.begin() + 1000);
    const ContentSketch s = sketch_of(a);
    EXPECT_EQ(sketch_similarity(s, s), 64);
    EXPECT_GE(sketch_similarity(s, sketch_of(shifted)), 60);
    const int third = sketch_similarity(s, sketch_of(half));
    EXPECT_GE(third, 12);
    EXPECT_LE(third, 34);
    EXPECT_LE(sketch_similarity(s, sketch_of(random_bytes(30000, 4))), 2);
    // Seven bytes hold no run: an empty sketch is like nothing, not even itself.
    const ContentSketch tiny = sketch_of(Bytes{1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(sketch_similarity(tiny, tiny), 0);
}

// Families of alike files given interleaved (each member another family's neighbour in the
// given order), files without a sketch among them.
struct Scene {
    std::vector<size_t> order;
    std::vector<ContentSketch> sketches;
    std::vector<const ContentSketch*> sketch_of;
    std::vector<int> family;  // by item; -1: no sketch
};

Scene make_scene(size_t families, size_t members, uint32_t seed) {
    Scene scene;
    std::vector<Bytes> bases;
    for (size_t f = 0; f < families; ++f) bases.push_back(random_bytes(4000, seed + uint32_t(f)));
    std::mt19937 rng(seed);
    for (size_t m = 0; m < members; ++m) {
        for (size_t f = 0; f < families; ++f) {
            Bytes member = bases[f];  // a tenth of it its own
            const Bytes own = random_bytes(400, uint32_t(rng()));
            std::copy(own.begin(), own.end(), member.begin() + std::ptrdiff_t(rng() % 3600));
            scene.sketches.push_back(sketch_of(member));
            scene.family.push_back(int(f));
        }
        scene.sketches.push_back(ContentSketch());
        scene.family.push_back(-1);
    }
    for (size_t i = 0; i < scene.sketches.size(); ++i) {
        scene.order.push_back(i * 7 + 100);  // item numbers that are not positions
        scene.sketch_of.push_back(scene.family[i] < 0 ? nullptr : &scene.sketches[i]);
    }
    return scene;
}

TEST(SolidOrderChain, AlikeFilesMeetAndEveryFileComesOnce) {
    struct Case {
        size_t families, members;
    };
    const Case cases[] = {{1, 1}, {3, 4}, {12, 8}, {10, 30}, {2, 400}};
    for (const Case& c : cases) {
        const Scene scene = make_scene(c.families, c.members, 11);
        const std::vector<size_t> out = chain_by_likeness(scene.order, scene.sketch_of);
        std::vector<size_t> sorted_in = scene.order, sorted_out = out;
        std::sort(sorted_in.begin(), sorted_in.end());
        std::sort(sorted_out.begin(), sorted_out.end());
        ASSERT_EQ(sorted_out, sorted_in) << c.families << "x" << c.members;
        EXPECT_EQ(chain_by_likeness(scene.order, scene.sketch_of), out);
        // Small families come in one run; a large one in few (each file keeps its 16 most alike
        // and the chain goes on from the last file placed only, so it leaves some behind). The
        // files without a sketch keep their given order.
        std::vector<int> runs_of(c.families, 0);
        std::vector<size_t> unsketched;
        int previous = -2;
        for (size_t item : out) {
            const int family = scene.family[(item - 100) / 7];
            if (family < 0) unsketched.push_back(item);
            else if (family != previous) ++runs_of[size_t(family)];
            previous = family;
        }
        for (size_t f = 0; f < c.families; ++f)
            EXPECT_LE(runs_of[f], c.members <= 8 ? 1 : int(c.members / 5))
                << c.families << "x" << c.members << " family " << f;
        EXPECT_TRUE(std::is_sorted(unsketched.begin(), unsketched.end()));
    }
}

// Where nothing is alike the given order stays; so does the order among copies (one sketch).
TEST(SolidOrderChain, GivenOrderStaysWhereNothingIsAlike) {
    std::vector<ContentSketch> sketches;
    for (uint32_t i = 0; i < 50; ++i) sketches.push_back(sketch_of(random_bytes(3000, 100 + i)));
    const ContentSketch copy = sketch_of(random_bytes(3000, 99));
    std::vector<size_t> order;
    std::vector<const ContentSketch*> unrelated, copies;
    for (size_t i = 0; i < sketches.size(); ++i) {
        order.push_back(sketches.size() - i);
        unrelated.push_back(&sketches[i]);
        copies.push_back(&copy);
    }
    EXPECT_EQ(chain_by_likeness(order, unrelated), order);
    EXPECT_EQ(chain_by_likeness(order, copies), order);
    EXPECT_TRUE(chain_by_likeness({}, {}).empty());
}

}  // namespace
}  // namespace zup
