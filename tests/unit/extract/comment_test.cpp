// The archive comment as the start-up reads it: packed, UTF-16 and enciphered "CMT" sub-blocks.
#include "extract/comment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/crc32.h"
#include "codec/lz/lz_compress.h"
#include "pack/archive_writer.h"
#include "support/errors.h"
#include "unit/crypt/crypt_test_util.h"
#include "unit/test_frontend.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

const std::string kScript = "Title=Grüße\r\nText\r\n{\r\nWelcome, welcome, welcome to the setup.\r\n}\r\n";
const std::string kPassword = "cmt pass";

// kPassword as the packer holds it.
const Secret& packer_password() {
    static const Secret password = test::secret(kPassword);
    return password;
}

// The UTF-16LE bytes of a UTF-8 text (BMP only).
std::vector<uint8_t> utf16le(const std::string& utf8) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        uint32_t u = c;
        int extra = 0;
        if (c >= 0xE0) {
            u = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            u = c & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra; ++k) u = (u << 6) | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}

// A "CMT" sub-block holding plain, packed with the version-29 packer unless stored.
ArchiveEntry comment_entry(const std::vector<uint8_t>& plain, bool packed, bool utf16) {
    ArchiveEntry e;
    e.name = "CMT";
    e.file_attr = utf16 ? kCommentUnicode : 0;
    e.unp_size = plain.size();
    e.file_crc = ~crc32_update(0xFFFFFFFFu, plain.data(), plain.size());
    if (packed) {
        e.data = lz_compress(plain.data(), plain.size(), 3);
        e.method = 0x33;
    } else {
        e.data = plain;
    }
    return e;
}

class CommentTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        path_ = fs::temp_directory_path() / ("zup_comment_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    }
    void TearDown() override { fs::remove(path_); }

    std::string read(const ArchiveWriter& w) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.size()));
        std::string text;
        read_archive_comment(path_.string(), text);
        exit_ = exit_code();
        reset_exit_code();
        return text;
    }

    static ArchiveWriter with(const ArchiveEntry& comment, const std::string& header_password = {}) {
        ArchiveWriter w;
        if (!header_password.empty())
            w.set_header_password(test::secret(header_password), 36, [] { return std::array<uint8_t, 8>{9, 9, 9, 9, 1, 2, 3, 4}; });
        w.stub(64);
        w.marker();
        w.main_block();
        w.sub_block(comment);
        ArchiveEntry f;
        f.name = "f.txt";
        f.data = {'x'};
        w.file(f);
        w.end_block();
        return w;
    }

    fs::path path_;
    int exit_ = 0;
    testing::ScriptedFrontend ui_;
};

TEST_F(CommentTest, PackedAndUtf16Comments) {
    const std::vector<uint8_t> narrow(kScript.begin(), kScript.end());
    EXPECT_EQ(read(with(comment_entry(narrow, true, false))), kScript);

    // UTF-16 comes back in the ANSI code page; a trailing odd byte is ignored.
    std::vector<uint8_t> wide = utf16le(kScript);
    wide.push_back('Z');
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        EXPECT_EQ(read(with(comment_entry(wide, packed, true))), kScript);
        EXPECT_EQ(exit_, 0);
    }

    // A packed comment that decodes to the wrong CRC gives no comment, code 3, no line.
    ArchiveEntry broken = comment_entry(narrow, true, false);
    *broken.file_crc ^= 1;
    EXPECT_EQ(read(with(broken)), "");
    EXPECT_EQ(exit_, 3);
    EXPECT_TRUE(ui_.lines.empty());
}

TEST_F(CommentTest, EncipheredCommentUsesThePasswordOfTheHeaders) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        ui_.password_questions.clear();
        ui_.passwords = {kPassword};
        ArchiveEntry c = comment_entry(utf16le(kScript), packed, true);
        c.password = &packer_password();
        c.salt = std::array<uint8_t, 8>{4, 3, 2, 1, 0, 1, 2, 3};
        c.unp_ver = 36;
        EXPECT_EQ(read(with(c, kPassword)), kScript);
        EXPECT_EQ(ui_.password_questions.size(), 1u);
        EXPECT_TRUE(ui_.lines.empty());
    }
}

TEST_F(CommentTest, EncipheredCommentWithoutAKnownPasswordIsNoComment) {
    // Plain headers: nothing asks for a password, so the comment cannot be read.
    ArchiveEntry c = comment_entry(std::vector<uint8_t>(kScript.begin(), kScript.end()), false, false);
    c.password = &packer_password();
    EXPECT_EQ(read(with(c)), "");
    EXPECT_TRUE(ui_.password_questions.empty());
    EXPECT_EQ(exit_, 0);

    // Enciphered headers with a wrong password: one wrong-password line, no comment.
    ui_.passwords = {"wrong"};
    c.password = &packer_password();
    EXPECT_EQ(read(with(c, kPassword)), "");
    ASSERT_EQ(ui_.lines.size(), 1u);
    EXPECT_EQ(ui_.lines[0], "CRC failed in the encrypted file " + path_.string() + " (wrong password ?)");
    EXPECT_EQ(exit_, 3);
}

}  // namespace
}  // namespace zup
