/*
 * Builds small archives in memory with ArchiveWriter, damages or varies single blocks, and checks
 * what the reader makes of them. Damage is mostly tested through walk_bytes, which goes over a
 * whole archive and returns the block types, names, message lines and exit code it met. Decoded
 * fields are tested through OpenArchive, which stops after the main block and lets the test step
 * on with read_header and seek_to_next. Blocks lie in the order of the writer calls, and a block
 * call returns the offset that the damaging calls take, so damage follows writing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "archive_test_util.h"
#include "pack/archive_writer.h"

namespace zup {
namespace {

using test::TempArchive;
using test::Walk;
using test::walk_bytes;

// The data repeats the alphabet: size 10 gives "abcdefghij", and index 26 starts again at 'a'.
// Size 0 leaves the data empty, as the directory entries need.
ArchiveEntry stored(const std::string& name, size_t size = 10) {
    ArchiveEntry e;
    e.name = name;
    for (size_t i = 0; i < size; ++i) e.data.push_back(uint8_t('a' + i % 26));
    return e;
}

// Cases that damage the main block or give it other arguments write the marker and main block
// themselves, since its offset is not returned here.
ArchiveWriter started(uint16_t main_flags = 0) {
    ArchiveWriter w;
    w.marker();
    w.main_block(main_flags);
    return w;
}

// Expected where the walk ends at a header it does not return. Even a file whose name was written
// whole, such as "wrap.txt", is then reported without it.
const std::string kUnknownCorrupt = "The file \"???\" header is corrupt";

// One row is one archive with everything its walk must yield. Results are compared whole, so an
// extra block or message fails the row just as a lacking one does.
struct FailureCase {
    const char* damage;
    // Called in the loop at the end of the test, so each archive is built only when its row is
    // run.
    std::function<std::vector<uint8_t>()> build;
    // False in just one row, the strict twin of the main block check failure.
    bool tolerant;
    bool is_archive;
    std::vector<uint8_t> types;  // headers read after the main block
    // Compared in order and with repeats, so a header that is reported twice needs two equal
    // entries.
    std::vector<std::string> lines;
    // Does not follow from the lines alone: the encryption version row expects no line but exit 1,
    // and the tolerant main block row reads on to the end block but expects 3.
    int exit;
};

TEST(HeaderReader, FailureTable) {
    const FailureCase cases[] = {
        {"file header check fails: reported with its name, still returned", [] {
             ArchiveWriter w = started();
             w.file(stored("good.txt"));
             // The end block after the damaged one is still expected in the types, so a failed
             // check on a file header does not stop the walk and costs exit 1, not 3.
             w.break_header_crc(w.file(stored("bad.txt")));
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile, kBlockFile, kBlockEnd}, {"The file \"bad.txt\" header is corrupt"}, 1},
        {"sub-block check fails: its name gets \"- ???\"", [] {
             ArchiveWriter w = started();
             w.file(stored("f.txt"));
             w.break_header_crc(w.comment("hello"));
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile, kBlockSub, kBlockEnd}, {"The file \"CMT- ???\" header is corrupt"}, 1},
        {"head_size 5 ends the walk", [] {
             ArchiveWriter w = started();
             w.file(stored("ok.txt"));
             // Every header starts with seven bytes: two of check, one of type, two of flags and
             // two of size. A size of 5 cannot even hold these.
             w.set_head_size(w.end_block(), 5);
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"64-bit packed size wraps the next position below the block", [] {
             ArchiveWriter w = started();
             w.file(stored("ok.txt"));
             ArchiveEntry e = stored("wrap.txt");
             // This is 2^64 - 21, and adding it in 64 bits is the same as subtracting 21. The next
             // position would fall 21 bytes before the end of this header, and following it could
             // make the walk go round forever.
             e.pack_size = ~uint64_t(0) - 20;
             w.file(e);
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        // The look for a comment right after the main block reads the first header too, and
        // reports it like every read; the walk then reports it again.
        {"packed size beyond the largest file offset, first block: reported twice", [] {
             ArchiveWriter w = started();
             ArchiveEntry e = stored("far.txt");
             // 2^63 is one more than the largest signed 64-bit value, 2^63 - 1. No good file
             // stands before this one, so the look for a comment meets it as well.
             e.pack_size = uint64_t(1) << 63;
             w.file(e);
             w.end_block();
             return w.bytes();
         }, true, true, {}, {kUnknownCorrupt, kUnknownCorrupt}, 3},
        {"head_size smaller than the fixed file fields", [] {
             ArchiveWriter w = started();
             w.file(stored("ok.txt"));
             const size_t b = w.file(stored("short.txt"));
             w.set_head_size(b, 20);
             // The check is computed again after the size is changed. The header then passes its
             // check, and only the size of 20 can be the ground for refusing it.
             w.fix_header_crc(b);
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"name runs past head_size", [] {
             ArchiveWriter w = started();
             w.file(stored("ok.txt"));
             const size_t b = w.file(stored("longer-name.txt"));
             // Leaves room for 4 of the 15 bytes of the name. Reading the name by its stored
             // length would run into the data behind the header.
             w.set_head_size(b, kFileHeadFixedSize + 4);
             w.fix_header_crc(b);
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"sub-block with 64-bit sizes: service data would run past the header", [] {
             ArchiveWriter w = started();
             w.file(stored("f.txt"));
             ArchiveEntry e = stored("STM", 4);
             // The check of this block is left intact, so the refusal comes from the layout alone.
             // The same sort of sub-block without the 64-bit sizes gives back its service data in
             // SubBlockServiceDataStaysInsideTheHeader.
             e.large = true;
             e.service_data = {1, 2, 3, 4};
             w.sub_block(e);
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"main block shorter than its fields", [] {
             ArchiveWriter w;
             w.marker();
             const size_t b = w.main_block();
             // Only the seven common bytes remain and none of the main block's own fields.
             // Tolerance does not help here: the file is not taken as an archive although its
             // check is right.
             w.set_head_size(b, 7);
             w.fix_header_crc(b);
             w.end_block();
             return w.bytes();
         }, true, false, {}, {kUnknownCorrupt}, 3},
        {"header cut by the end of the file", [] {
             ArchiveWriter w = started();
             w.file(stored("ok.txt"));
             const size_t b = w.file(stored("cut.txt"));
             // Three bytes of the header are left, fewer than the seven needed to learn its type
             // and size.
             w.truncate(b + 3);
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"archive cut inside the packed data of its last file", [] {
             ArchiveWriter w = started();
             w.file(stored("first.txt"));
             w.file(stored("cut.txt", 100));
             // No end block follows, so the cut takes the last 50 of the 100 data bytes. The
             // header is whole and its block is still listed, which is why the message speaks of
             // the archive's end and the exit code is 1.
             w.truncate(w.size() - 50);
             return w.bytes();
         }, true, true, {kBlockFile, kBlockFile}, {"Unexpected end of archive"}, 1},
        {"no end block, the file ends at a block boundary: silent", [] {
             ArchiveWriter w = started();
             w.file(stored("a.txt"));
             // The file simply stops where the next header would start. Compare the cut three
             // bytes into a header, which counts as damage.
             return w.bytes();
         }, true, true, {kBlockFile}, {}, 0},
        {"end block check fails: the volume may not end here", [] {
             ArchiveWriter w = started();
             w.file(stored("a.txt"));
             w.break_header_crc(w.end_block(kEndNextVolume));
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"signature block check fails", [] {
             ArchiveWriter w = started();
             // This is the first block after the main one, so it is reported twice like "far.txt",
             // and the good file behind it is not reached.
             w.break_header_crc(w.raw_block(kBlockSignature, 0, {}));
             w.file(stored("a.txt"));
             w.end_block();
             return w.bytes();
         }, true, true, {}, {kUnknownCorrupt, kUnknownCorrupt}, 3},
        {"unknown block with data fails its check", [] {
             ArchiveWriter w = started();
             w.file(stored("a.txt"));
             const std::vector<uint8_t> data(10, 0xEE);
             // The size fields are covered by the failed check, so the way to "b.txt" cannot be
             // relied on and the walk ends after "a.txt".
             w.break_header_crc(w.raw_block(0x77, 0, {1, 2}, &data));
             w.file(stored("b.txt"));
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"plain header cut after its first seven bytes", [] {
             ArchiveWriter w = started();
             w.file(stored("ok.txt"));
             const size_t b = w.file(stored("cut.txt"));
             // The seven common bytes and five more are left, so type and size can be read but the
             // rest of the header cannot.
             w.truncate(b + 12);
             return w.bytes();
         }, true, true, {kBlockFile}, {kUnknownCorrupt}, 3},
        {"unknown block types with and without data are passed over", [] {
             ArchiveWriter w = started();
             const std::vector<uint8_t> data(33, 0xEE);
             // The 33 data bytes must be stepped over together with the header; otherwise the next
             // header would be read from the 0xEE filler.
             w.raw_block(0x77, 0, {1, 2, 3}, &data);
             w.raw_block(0x79, 0, {});
             w.file(stored("after.txt"));
             w.end_block();
             return w.bytes();
         }, true, true, {0x77, kBlockSignature, kBlockFile, kBlockEnd}, {}, 0},
        {"main block check fails, tolerant: goes on", [] {
             ArchiveWriter w;
             w.marker();
             // The blocks behind the main one are listed as usual, yet the exit code stays at 3.
             w.break_header_crc(w.main_block());
             w.file(stored("a.txt"));
             w.end_block();
             return w.bytes();
         }, true, true, {kBlockFile, kBlockEnd}, {"The archive header is corrupt"}, 3},
        {"main block check fails, strict: not an archive", [] {
             ArchiveWriter w;
             w.marker();
             // The same damage as in the row above, but with tolerant false it ends everything
             // before a block is listed.
             w.break_header_crc(w.main_block());
             w.end_block();
             return w.bytes();
         }, false, false, {}, {"The archive header is corrupt"}, 3},
        {"encryption version above 36", [] {
             ArchiveWriter w;
             w.marker();
             // The second argument is the encryption version, one above the highest accepted. The
             // block itself is intact, so no corruption is reported, and tolerance makes no
             // difference.
             w.main_block(0, 37);
             w.end_block();
             return w.bytes();
         }, true, false, {}, {}, 1},
    };
    for (const FailureCase& c : cases) {
        // All rows share the four checks below; this adds the row's text to their failure
        // messages.
        SCOPED_TRACE(c.damage);
        const Walk w = walk_bytes(c.build(), c.tolerant);
        EXPECT_EQ(w.is_archive, c.is_archive);
        EXPECT_EQ(w.types, c.types);
        EXPECT_EQ(w.lines, c.lines);
        EXPECT_EQ(w.exit, c.exit);
    }
}

// One flipped bit of a file block's type byte makes it an old comment, a signature or an unknown
// block: its check (which covers the type) fails, so the walk ends as damaged instead of passing
// the file over in silence.
TEST(HeaderReader, FileBlockWithAFlippedTypeBitIsCorrupt) {
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        ArchiveWriter w = started();
        w.file(stored("first.txt"));
        const size_t second = w.file(stored("second.txt", 300));
        // An intact file behind the damaged one, so that passing over the damage would show up as
        // a further name.
        w.file(stored("third.txt"));
        w.end_block();
        // The type byte follows the two check bytes, hence offset 2. The mask has one bit set, for
        // example 0x08 for bit 3.
        w.flip_byte(second + 2, uint8_t(1 << bit));
        const Walk walk = walk_bytes(w.bytes());
        EXPECT_EQ(walk.names, std::vector<std::string>{"first.txt"});
        // One line, not two: the damaged block is the second, so the look for a comment after the
        // main block meets only "first.txt".
        EXPECT_EQ(walk.lines, std::vector<std::string>{kUnknownCorrupt});
        EXPECT_EQ(walk.exit, 3);
    }
}

// Opens an archive of the given entries and returns the reader after the main block.
class OpenArchive {
public:
    explicit OpenArchive(const std::vector<uint8_t>& bytes) : file_(bytes) {
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a constructor; the same holds for next_file, which returns a reference.
        EXPECT_TRUE(reader.open(file_.path()));
        EXPECT_TRUE(reader.is_archive(false));
    }
    // The next file or sub-block, passing over nothing.
    FileBlock& next_file() {
        EXPECT_GT(reader.read_header(), 0);
        // A test that meets sub-blocks or the end block calls read_header itself, as this check
        // accepts file blocks alone.
        EXPECT_EQ(reader.header_type(), kBlockFile);
        // Moves past the packed data at once, so that calls can follow each other directly. The
        // reference returned belongs to the reader, and tests finish with one block before they
        // ask for the next.
        reader.seek_to_next();
        return reader.file_block();
    }

    // Declared before the reader, so it is built first and destroyed last. Tests on good archives
    // end by checking that it has no lines.
    test::RecordingSink sink;
    ArchiveReader reader;

private:
    TempArchive file_;
};

TEST(HeaderReader, NamesInAllThreeForms) {
    ArchiveWriter w = started();
    ArchiveEntry oem = stored("dir/r\x82sum\x82.txt");  // CP437 e-acute
    w.file(oem);
    ArchiveEntry utf8 = stored("caf\xC3\xA9/x.txt");
    utf8.name_form = NameForm::kUtf8;
    w.file(utf8);
    ArchiveEntry packed = stored("dir/a_b_c_.txt");
    packed.name_form = NameForm::kPacked;
    // Has 15 characters against 14 in the narrow name, so the two cannot be matched one to one.
    // U+4E2D and U+4E2E share their high byte, while U+00E9 and U+0416 have others.
    packed.wide_name = u"dir/a\u00e9b\u4e2dc\u4e2e\u0416.txt";
    w.file(packed);
    ArchiveEntry empty_packed = stored("plain.txt");
    // No wide name is given, so there is nothing to decode. The block must end up like one with a
    // plain name, flag included.
    empty_packed.name_form = NameForm::kPacked;
    w.file(empty_packed);
    w.end_block();

    OpenArchive a(w.bytes());
    FileBlock& f1 = a.next_file();
    // Slashes become backslashes in the narrow name, and below in the wide one too. The OEM bytes
    // are kept as they are.
    EXPECT_EQ(f1.name, "dir\\r\x82sum\x82.txt");
    EXPECT_TRUE(f1.wide_name.empty());
    FileBlock& f2 = a.next_file();
    EXPECT_EQ(f2.wide_name, u"caf\u00e9\\x.txt");
    EXPECT_EQ(f2.name, "caf\x82\\x.txt");  // rebuilt in the OEM code page
    EXPECT_TRUE(f2.head.flags & kFileUnicodeName);
    FileBlock& f3 = a.next_file();
    // Unlike the UTF-8 form, the packed form carries its own narrow name, which is kept and not
    // rebuilt from the wide one.
    EXPECT_EQ(f3.name, "dir\\a_b_c_.txt");
    EXPECT_EQ(f3.wide_name, u"dir\\a\u00e9b\u4e2dc\u4e2e\u0416.txt");
    FileBlock& f4 = a.next_file();
    EXPECT_EQ(f4.name, "plain.txt");
    EXPECT_TRUE(f4.wide_name.empty());
    EXPECT_FALSE(f4.head.flags & kFileUnicodeName) << "a packed form that decodes to nothing";
    EXPECT_TRUE(a.sink.lines.empty());
}

TEST(HeaderReader, LongNameKeeps1023Bytes) {
    ArchiveWriter w = started();
    w.file(stored(std::string(5000, 'n')));
    w.file(stored("next.txt"));
    w.end_block();
    OpenArchive a(w.bytes());
    EXPECT_EQ(a.next_file().name, std::string(1023, 'n'));
    // Found only if the reader steps by the size of the whole header and not by the 1023 bytes it
    // kept.
    EXPECT_EQ(a.next_file().name, "next.txt");
    EXPECT_TRUE(a.sink.lines.empty());
}

TEST(HeaderReader, SizesAndAttributeFixups) {
    ArchiveWriter w = started();
    ArchiveEntry big = stored("big.bin", 3);
    // 5 GiB + 7 does not fit in 32 bits: the high half is 1 (4 GiB) and the low half 2^30 + 7. The
    // three data bytes keep the packed size at 3.
    big.unp_size = (uint64_t(5) << 30) + 7;
    w.file(big);
    ArchiveEntry unknown = stored("unknown.bin", 3);
    // All ones in the 32-bit size means that the size is unknown; the reader turns it into the
    // huge value 0x7FFFFFFF00000000.
    unknown.unp_size = 0xFFFFFFFFu;
    w.file(unknown);
    ArchiveEntry unix_dir;
    unix_dir.name = "udir";
    unix_dir.host_os = 3;
    unix_dir.file_attr = 0x41ED;
    unix_dir.extra_flags = kFileDirectoryMask;
    w.file(unix_dir);
    ArchiveEntry foreign_file = stored("other.txt");
    foreign_file.host_os = 7;
    // An attribute value from this host is not kept: the block comes back with kAttrArchive, as it
    // is no directory.
    foreign_file.file_attr = 0x81A4;
    w.file(foreign_file);
    ArchiveEntry foreign_dir = stored("odir", 0);
    foreign_dir.host_os = 6;
    // No attribute is set here, so the directory attribute expected below must come from these
    // flags.
    foreign_dir.extra_flags = kFileDirectoryMask;
    w.file(foreign_dir);
    ArchiveEntry old_dir = stored("olddir", 0);
    // The directory flags are not set on this entry; with this old version the attribute alone
    // makes it a directory.
    old_dir.unp_ver = 15;
    old_dir.file_attr = kAttrDirectory;
    w.file(old_dir);
    w.end_block();

    OpenArchive a(w.bytes());
    FileBlock& f = a.next_file();
    EXPECT_EQ(f.full_unp_size, (uint64_t(5) << 30) + 7);
    EXPECT_EQ(f.high_unp_size, 1u);
    EXPECT_EQ(f.full_pack_size, 3u);
    EXPECT_TRUE(f.head.flags & kFileLarge);
    EXPECT_EQ(a.next_file().full_unp_size, 0x7FFFFFFF00000000u);
    EXPECT_EQ(a.next_file().file_attr, 0x41EDu) << "host 3 keeps its attributes until extraction";
    EXPECT_EQ(a.next_file().file_attr, kAttrArchive);
    EXPECT_EQ(a.next_file().file_attr, kAttrDirectory);
    FileBlock& old = a.next_file();
    EXPECT_TRUE(old.is_directory());
    EXPECT_TRUE(a.sink.lines.empty());
}

TEST(HeaderReader, ExtendedTimes) {
    ArchiveWriter w = started();
    ArchiveEntry e = stored("t.txt");
    e.file_time = make_dos_time(2020, 6, 15, 10, 20, 30);
    std::array<ExtTimeGroup, 4> g{};
    // The date field is 0 because the modification time takes its date from file_time. DOS times
    // count in steps of two seconds, so the odd second 31 needs the extra one: 30 + 1.
    g[0] = {true, 0, 0, 0, true};                                      // mode 0xC: DOS time + 1 s
    g[1] = {true, make_dos_time(2019, 1, 2, 3, 4, 6), 3, 0x123456, false};
    // One sub-second byte is stored, the highest, so 0xAB0000 survives whole. The added second
    // turns 58 into 59.
    g[2] = {true, make_dos_time(2018, 12, 31, 23, 59, 58), 1, 0xAB0000, true};
    e.ext_times = g;
    w.file(e);
    ArchiveEntry m = stored("mod-absent.txt");
    m.file_time = make_dos_time(2021, 2, 3, 4, 5, 6);
    std::array<ExtTimeGroup, 4> only_archiving{};
    // Two bytes are stored, so 0x0102FF loses its lowest byte and reads back as 0x010200. The
    // three groups before this one are absent and must be passed over.
    only_archiving[3] = {true, make_dos_time(2001, 1, 1, 0, 0, 0), 2, 0x0102FF, false};
    m.ext_times = only_archiving;
    w.file(m);
    w.end_block();

    OpenArchive a(w.bytes());
    FileBlock& f = a.next_file();
    EXPECT_EQ(f.modification.year, 2020);
    EXPECT_EQ(f.modification.second, 31);
    EXPECT_EQ(f.modification.sub_second, 0);
    EXPECT_EQ(f.creation.year, 2019);
    EXPECT_EQ(f.creation.second, 6);
    EXPECT_EQ(f.creation.sub_second, 0x123456);
    EXPECT_EQ(f.access.year, 2018);
    EXPECT_EQ(f.access.second, 59);
    EXPECT_EQ(f.access.sub_second, 0xAB0000);
    EXPECT_EQ(f.archiving.year, 0) << "absent group";
    FileBlock& g2 = a.next_file();
    EXPECT_EQ(g2.modification.year, 2021);
    EXPECT_EQ(g2.modification.second, 6);
    EXPECT_EQ(g2.creation.year, 0);
    EXPECT_EQ(g2.archiving.year, 2001);
    EXPECT_EQ(g2.archiving.sub_second, 0x010200) << "two bytes keep the high-order part";
    EXPECT_TRUE(a.sink.lines.empty());
}

TEST(HeaderReader, SubBlockServiceDataStaysInsideTheHeader) {
    ArchiveWriter w = started();
    ArchiveEntry plain = stored("STM", 4);
    plain.service_data = {1, 2, 3, 4, 5};
    w.sub_block(plain);
    ArchiveEntry salted = plain;
    // The salt lies in the header as well, so the same five service bytes must come back without
    // any salt bytes among them.
    salted.salt = std::array<uint8_t, kFileSaltSize>{9, 8, 7, 6, 5, 4, 3, 2};
    w.sub_block(salted);
    w.end_block();
    OpenArchive a(w.bytes());
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(a.reader.read_header(), 0);
        ASSERT_EQ(a.reader.header_type(), kBlockSub);
        EXPECT_EQ(a.reader.sub_block().name, "STM");
        EXPECT_EQ(a.reader.sub_block().service_data, std::vector<uint8_t>({1, 2, 3, 4, 5}));
        // The sub-block without a salt comes first and must show zero; the second must show the 9
        // its salt starts with.
        EXPECT_EQ(a.reader.sub_block().salt[0], i == 0 ? 0 : 9);
        a.reader.seek_to_next();
    }
    EXPECT_GT(a.reader.read_header(), 0);
    EXPECT_EQ(a.reader.header_type(), kBlockEnd);
    EXPECT_TRUE(a.sink.lines.empty());
}

TEST(HeaderReader, EndBlockFieldsAndOldFileComment) {
    ArchiveWriter w = started();
    ArchiveEntry c = stored("c.txt");
    c.trailing_comment = {0x0D, 0x00, 0x75, 'x', 'y'};
    w.file(c);
    // The flags say which optional fields the end block carries, here both the CRC and the volume
    // number.
    w.end_block(kEndDataCrc | kEndVolumeNumber | kEndNextVolume, 0xDEADBEEF, 3);
    OpenArchive a(w.bytes());
    EXPECT_EQ(a.next_file().name, "c.txt");
    ASSERT_GT(a.reader.read_header(), 0);
    EXPECT_EQ(a.reader.end_block().data_crc, 0xDEADBEEFu);
    EXPECT_EQ(a.reader.end_block().volume_number, 3);
    // Both values must agree for an end block that is longer than the bare seven bytes.
    EXPECT_EQ(a.reader.computed_head_crc(), a.reader.end_block().head.head_crc);
    EXPECT_TRUE(a.sink.lines.empty());
}

TEST(ArchiveReader, CommentDetectionAndSearches) {
    {
        ArchiveWriter w = started();
        w.comment("script");
        w.file(stored("a.txt"));
        w.end_block();
        OpenArchive a(w.bytes());
        EXPECT_TRUE(a.reader.has_comment());
        // The look for a comment reads ahead, so the reader must go back afterwards or the first
        // block would be lost to the caller.
        EXPECT_EQ(a.reader.tell(), kMarkerSize + kMainBlockSize) << "position after the main block";
    }
    ArchiveWriter w = started();
    w.file(stored("a.txt"));
    w.file(stored("b.txt"));
    w.comment("late");
    w.end_block();
    OpenArchive a(w.bytes());
    EXPECT_FALSE(a.reader.has_comment()) << "a comment after file blocks";
    EXPECT_GT(a.reader.search_sub_block("CMT"), 0) << "the search passes over file blocks";
    // The four bytes of "late" show that the search also decoded the sub-block it found.
    EXPECT_EQ(a.reader.sub_block().unp_size, 4u);
    // A search leaves the reader at the block it found; without this step the next search would
    // not start behind it.
    a.reader.seek_to_next();
    EXPECT_EQ(a.reader.search_sub_block("ACL"), 0) << "the end block ends the search";
    // A failed search has run on to the end block, so the next one must be sent back to the first
    // block.
    a.reader.seek(kMainBlockEnd);
    EXPECT_EQ(a.reader.search_sub_block("CM"), 0) << "names compare whole";
    a.reader.seek(kMainBlockEnd);
    EXPECT_GT(a.reader.search_block(kBlockSub), 0);
    EXPECT_EQ(a.reader.sub_block().name, "CMT");
    a.reader.seek(kMainBlockEnd);
    EXPECT_EQ(a.reader.search_block(0x79), 0) << "stops at the end block";
    a.reader.seek(kMainBlockEnd);
    // The end block stops a search for other types but can itself be found.
    EXPECT_GT(a.reader.search_block(kBlockEnd), 0);
    EXPECT_TRUE(a.sink.lines.empty());
}

}  // namespace
}  // namespace zup
