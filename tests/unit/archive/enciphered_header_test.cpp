// Archives whose headers after the main block are enciphered: one password question, every header
// read through the cipher, a wrong key reported once naming the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archive/header_crc.h"
#include "archive_test_util.h"
#include "crypt/key_derivation.h"
#include "pack/archive_writer.h"
#include "pack/encrypt.h"
#include "unit/crypt/crypt_test_util.h"

namespace zup {
namespace {

using test::RecordingSink;
using test::TempArchive;

const std::string kPassword = "hdr secret";

// kPassword as the packer holds it.
const Secret& packer_password() {
    static const Secret password = test::secret(kPassword);
    return password;
}
const std::array<uint8_t, kFileSaltSize> kSalt = {1, 2, 3, 4, 5, 6, 7, 8};

// One salt for every header keeps these tests to a single key derivation.
SaltSource same_salt() {
    return [] { return kSalt; };
}

ArchiveEntry stored(const std::string& name, size_t size) {
    ArchiveEntry e;
    e.name = name;
    for (size_t i = 0; i < size; ++i) e.data.push_back(uint8_t('a' + i % 26));
    return e;
}

// blocks, when given, receives where each block after the main block begins (at its salt).
std::vector<uint8_t> sample(std::optional<uint8_t> version, SaltSource salts = same_salt(),
                            std::vector<size_t>* blocks = nullptr) {
    ArchiveWriter w;
    w.set_header_password(test::secret(kPassword), version, std::move(salts));
    w.stub(100);
    w.marker();
    w.main_block();
    std::vector<size_t> at;
    at.push_back(w.comment("Title=x"));
    at.push_back(w.file(stored("one.txt", 5)));  // header and data end off a 16-byte boundary
    at.push_back(w.file(stored("two.bin", 40000)));
    at.push_back(w.directory("dir"));
    at.push_back(w.end_block());
    if (blocks != nullptr) *blocks = at;
    return w.bytes();
}

struct Outcome {
    test::Walk walk;
    std::vector<std::string> questions;
    bool open_after = false;
    std::string path;
};

// Walks the archive; answers the password question with password (none: Cancel).
Outcome walk(const std::vector<uint8_t>& bytes, const std::optional<std::string>& password) {
    Outcome out;
    TempArchive file(bytes);
    out.path = file.path();
    RecordingSink sink;
    if (password) sink.passwords.push_back(*password);
    reset_exit_code();
    ArchiveReader reader;
    EXPECT_TRUE(reader.open(file.path()));
    out.walk.is_archive = reader.is_archive(true);
    while (out.walk.is_archive && reader.is_open() && reader.read_header() > 0) {
        out.walk.types.push_back(reader.header_type());
        if (reader.header_type() == kBlockFile) out.walk.names.push_back(reader.file_block().name);
        if (reader.header_type() == kBlockSub) out.walk.names.push_back(reader.sub_block().name);
        if (reader.header_type() == kBlockEnd) break;
        reader.seek_to_next();
    }
    out.open_after = reader.is_open();
    out.walk.lines = sink.lines;
    out.walk.exit = exit_code();
    out.questions = sink.password_questions;
    reset_exit_code();
    return out;
}

TEST(EncipheredHeaders, EveryHeaderAfterOnePasswordQuestion) {
    for (std::optional<uint8_t> version : {std::optional<uint8_t>(), std::optional<uint8_t>(29),
                                          std::optional<uint8_t>(36)}) {
        const Outcome o = walk(sample(version), kPassword);
        SCOPED_TRACE(version ? int(*version) : -1);
        EXPECT_TRUE(o.walk.is_archive);
        EXPECT_EQ(o.walk.types, (std::vector<uint8_t>{kBlockSub, kBlockFile, kBlockFile, kBlockFile, kBlockEnd}));
        EXPECT_EQ(o.walk.names, (std::vector<std::string>{"CMT", "one.txt", "two.bin", "dir"}));
        EXPECT_TRUE(o.walk.lines.empty());
        EXPECT_EQ(o.walk.exit, 0);
        // Asked once (by the comment search of is_archive), naming the archive.
        ASSERT_EQ(o.questions.size(), 1u);
        EXPECT_EQ(o.questions[0], o.path);
    }
}

TEST(EncipheredHeaders, DifferentSaltPerHeaderAndEndOfArchive) {
    const std::vector<uint8_t> bytes = sample(36, {});  // the writer's own salt sequence
    const Outcome o = walk(bytes, kPassword);
    EXPECT_EQ(o.walk.types.size(), 5u);
    EXPECT_EQ(o.walk.exit, 0);
}

// A cut anywhere inside a block's salt or enciphered header is a cut archive, never a quiet end:
// a partial cipher unit cannot be deciphered, so without this the walk would read it as nothing.
// Only a cut exactly between blocks looks like the end of an archive.
TEST(EncipheredHeaders, CutInsideSaltOrHeaderIsUnexpectedEnd) {
    std::vector<size_t> blocks;
    const std::vector<uint8_t> bytes = sample(36, {}, &blocks);
    const size_t dir = blocks[3];  // salt, then "dir": 35 header bytes in three cipher units
    const size_t end = blocks[4];  // salt, then the 7-byte end block in one unit
    const std::vector<uint8_t> before_dir = {kBlockSub, kBlockFile, kBlockFile};
    const std::vector<uint8_t> before_end = {kBlockSub, kBlockFile, kBlockFile, kBlockFile};
    const std::vector<std::string> cut_line = {"Unexpected end of archive"};
    struct Case {
        const char* what;
        size_t keep;
        std::vector<uint8_t> types;
        std::vector<std::string> lines;
        int exit;
    };
    const Case cases[] = {
        {"between two blocks", dir, before_dir, {}, 0},
        {"one byte of salt", dir + 1, before_dir, cut_line, 3},
        {"inside the salt", dir + 5, before_dir, cut_line, 3},
        {"the whole salt, no header", dir + kFileSaltSize, before_dir, cut_line, 3},
        {"inside the first cipher unit", dir + kFileSaltSize + 9, before_dir, cut_line, 3},
        {"after the first unit", dir + kFileSaltSize + 16, before_dir, cut_line, 3},
        {"inside the last unit", dir + kFileSaltSize + 40, before_dir, cut_line, 3},
        {"inside the end block's unit", end + kFileSaltSize + 12, before_end, cut_line, 3},
        {"the end block's salt only", end + 3, before_end, cut_line, 3},
        {"inside the packed data before a header", blocks[2] + 200, {kBlockSub, kBlockFile, kBlockFile}, cut_line, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.keep, bytes.size());
        const Outcome o = walk(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(c.keep)), kPassword);
        EXPECT_EQ(o.walk.types, c.types);
        EXPECT_EQ(o.walk.lines, c.lines);
        EXPECT_EQ(o.walk.exit, c.exit);
    }
}

TEST(EncipheredHeaders, WrongPasswordIsReportedOnceAndClosesTheArchive) {
    const Outcome o = walk(sample(36), "not it");
    EXPECT_TRUE(o.walk.types.empty());
    ASSERT_EQ(o.walk.lines.size(), 1u);
    EXPECT_EQ(o.walk.lines[0], "CRC failed in the encrypted file " + o.path + " (wrong password ?)");
    EXPECT_EQ(o.walk.exit, 3);
    EXPECT_FALSE(o.open_after);
    EXPECT_EQ(o.questions.size(), 1u);
}

// Sets flag 0x0080 in a plain main block and fixes its check.
void mark_main_enciphered(std::vector<uint8_t>& out, size_t main_block) {
    out[main_block + 3] |= uint8_t(kMainEncryptedHeaders);
    const uint16_t main_size = uint16_t(out[main_block + 5] | (out[main_block + 6] << 8));
    out[main_block] = 0;
    out[main_block + 1] = 0;
    const uint16_t check = header_crc16(out.data() + main_block, main_size);
    out[main_block] = uint8_t(check);
    out[main_block + 1] = uint8_t(check >> 8);
}

// Builds an enciphered archive out of a plain one: marker and main block (given flag 0x0080) as
// they are, every later header (head_size bytes, at least 7) enciphered behind kSalt, its data as
// it is.
std::vector<uint8_t> encipher_blocks(const std::vector<uint8_t>& plain, const std::vector<size_t>& blocks,
                                     size_t main_block) {
    std::vector<uint8_t> out(plain.begin(), plain.begin() + ptrdiff_t(blocks.front()));
    mark_main_enciphered(out, main_block);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t at = blocks[i];
        const size_t end = i + 1 < blocks.size() ? blocks[i + 1] : plain.size();
        const size_t head = std::max<size_t>(plain[at + 5] | (size_t(plain[at + 6]) << 8), 7);
        std::vector<uint8_t> header(plain.begin() + ptrdiff_t(at), plain.begin() + ptrdiff_t(at + head));
        encipher_data(header, packer_password(), kSalt.data(), false);
        out.insert(out.end(), kSalt.begin(), kSalt.end());
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), plain.begin() + ptrdiff_t(at + head), plain.begin() + ptrdiff_t(end));
    }
    return out;
}

TEST(EncipheredHeaders, DamagedHeadersBehindTheCipher) {
    struct Case {
        const char* what;
        std::function<void(ArchiveWriter&, std::vector<size_t>&)> build;
        std::vector<uint8_t> types;
        std::string line;  // "" none; "112": the wrong-password line; else that line
        int exit;
    };
    const Case cases[] = {
        {"a file header that fails its check reads as a wrong key, not as a named entry",
         [](ArchiveWriter& w, std::vector<size_t>& b) {
             b.push_back(w.file(stored("a.txt", 3)));
             b.push_back(w.file(stored("b.txt", 3)));
             w.break_header_crc(b.back());
             b.push_back(w.end_block());
         },
         {kBlockFile}, "112", 3},
        {"head_size below 7 with a sound check is a corrupt header",
         [](ArchiveWriter& w, std::vector<size_t>& b) {
             b.push_back(w.raw_block(0x70, 0, {}));
             w.set_head_size(b.back(), 5);
             // The check over the seven bytes as they are now.
             const uint16_t old = uint16_t(w.bytes()[b.back()] | (w.bytes()[b.back() + 1] << 8));
             const uint16_t now = header_crc16(w.bytes().data() + b.back(), 7);
             w.flip_byte(b.back(), uint8_t(old ^ now));
             w.flip_byte(b.back() + 1, uint8_t((old ^ now) >> 8));
             b.push_back(w.end_block());
         },
         {}, "The file \"???\" header is corrupt", 3},
        {"an end block with flag 0x0004 that fails its check passes after seven zero bytes",
         nullptr, {kBlockEnd}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        if (c.build) {
            ArchiveWriter w;
            w.marker();
            const size_t main = w.main_block();
            std::vector<size_t> blocks;
            c.build(w, blocks);
            bytes = encipher_blocks(w.bytes(), blocks, main);
        } else {
            // End block of head_size 20: unit 1 enciphered from a chosen plain text, unit 2 a
            // cipher text ending in seven zeros, so its plain text (and the check) is noise.
            ArchiveWriter w;
            w.marker();
            const size_t main = w.main_block();
            bytes = w.bytes();
            mark_main_enciphered(bytes, main);
            std::vector<uint8_t> unit1 = {0x12, 0x34, kBlockEnd, 0x04, 0x00, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            Aes128Encryptor e;
            e.set_password(packer_password(), kSalt.data(), false);
            e.encrypt_in_place(unit1.data(), 16);
            std::vector<uint8_t> unit2 = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0};
            bytes.insert(bytes.end(), kSalt.begin(), kSalt.end());
            bytes.insert(bytes.end(), unit1.begin(), unit1.end());
            bytes.insert(bytes.end(), unit2.begin(), unit2.end());
        }
        const Outcome o = walk(bytes, kPassword);
        EXPECT_EQ(o.walk.types, c.types);
        if (c.line.empty())
            EXPECT_TRUE(o.walk.lines.empty()) << o.walk.lines.front();
        else if (c.line != "112")  // once from the comment search of is_archive, once from the walk
            EXPECT_EQ(o.walk.lines, (std::vector<std::string>{c.line, c.line}));
        else
            EXPECT_EQ(o.walk.lines, (std::vector<std::string>{"CRC failed in the encrypted file " + o.path +
                                                               " (wrong password ?)"}));
        EXPECT_EQ(o.walk.exit, c.exit);
    }
}

TEST(EncipheredHeaders, CancelAtThePasswordQuestionEndsTheRun) {
    const std::vector<uint8_t> bytes = sample(36);
    EXPECT_EXIT(
        {
            walk(bytes, std::nullopt);
            std::exit(0);
        },
        ::testing::ExitedWithCode(kExitUserBreak), "");
    // An empty answer cannot decipher anything either.
    EXPECT_EXIT(
        {
            walk(bytes, std::string());
            std::exit(0);
        },
        ::testing::ExitedWithCode(kExitUserBreak), "");
}

}  // namespace
}  // namespace zup
