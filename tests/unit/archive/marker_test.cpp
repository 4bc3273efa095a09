/*
 * Checks where the reader finds the marker when other bytes stand before it, and that the position
 * afterwards is right for reading the main block. Archives are written to temporary files, opened,
 * and searched by find_marker alone or through is_archive.
 */
#include <gtest/gtest.h>

#include "archive_test_util.h"
#include "pack/archive_writer.h"

namespace zup {
namespace {

using test::TempArchive;

std::vector<uint8_t> archive_after_stub(size_t stub_size, uint16_t main_flags = 0) {
    ArchiveWriter w;
    w.stub(stub_size);
    w.marker();
    w.main_block(main_flags);
    w.end_block();
    return w.bytes();
}

struct MarkerCase {
    const char* what;
    size_t stub_size;
    bool found;
};

// The marker is found at 0 or wholly inside the 524,272 bytes read after the first seven.
TEST(FindMarker, Positions) {
    const MarkerCase cases[] = {
        {"plain archive", 0, true},
        {"right after the first seven bytes", 7, true},
        {"inside the first seven bytes", 3, false},
        {"typical stub", 0x18A00, true},
        {"last offset scanned", 524272, true},
        {"one past the last offset", 524273, false},
    };
    for (const MarkerCase& c : cases) {
        TempArchive file(archive_after_stub(c.stub_size));
        ArchiveReader reader;
        ASSERT_TRUE(reader.open(file.path()));
        EXPECT_EQ(reader.find_marker(), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(reader.sfx_offset(), c.stub_size) << c.what;
            EXPECT_EQ(reader.tell(), int64_t(c.stub_size) + kMarkerSize) << c.what;
        }
    }
}

TEST(FindMarker, FalseStartsAndFirstMarkerWins) {
    ArchiveWriter w;
    w.stub(100);
    // A marker whose last byte is wrong, and one cut by another byte.
    w.append({'Z', 'u', 'p', '!', 0x1A, 0x07, 0x01, 'Z', 'u', 'p', '!', 0x1A, 'Z'});
    // The stub and 13 bytes of false starts lie before this offset, the last a 'Z' directly in
    // front of the real marker.
    const size_t first = w.size();
    w.marker();
    // Only the first archive is solid, so is_solid tells which marker was taken.
    w.main_block(kMainSolid);
    w.end_block();
    w.marker();
    w.main_block(0);
    w.end_block();
    TempArchive file(w.bytes());
    ArchiveReader reader;
    ASSERT_TRUE(reader.open(file.path()));
    ASSERT_TRUE(reader.is_archive(false));
    EXPECT_EQ(reader.sfx_offset(), first);
    EXPECT_TRUE(reader.is_solid());
    EXPECT_EQ(reader.tell(), int64_t(first) + kMarkerSize + kMainBlockSize);
}

TEST(FindMarker, ShortOrEmptyFiles) {
    // Sizes 0 and 6 are shorter than a marker; 100 is long enough but repeats its first byte only.
    for (size_t size : {0u, 6u, 100u}) {
        TempArchive file(std::vector<uint8_t>(size, 'Z'));
        ArchiveReader reader;
        ASSERT_TRUE(reader.open(file.path()));
        EXPECT_FALSE(reader.is_archive(true)) << size;
    }
}

}  // namespace
}  // namespace zup
