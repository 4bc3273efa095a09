// Reads the headers of every conformance fixture (archives made by an independent encoder) and
// checks names, sizes and CRCs against what each case says a correct run extracts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive_test_util.h"
#include "support/charset.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

// What a case file promises about one extracted file. The name is compared as a path that may lack
// leading folders, so it needn't equal the stored name exactly.
struct ExpectedFile {
    std::string name;
    uint64_t size = 0;
    uint32_t crc = 0;
};

// Opened in binary so the text arrives byte for byte, since the searches on it depend on exact
// newlines and spacing. A file that can't be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "files" array of a case.json: objects with "name", "size" and "crc32".
std::vector<ExpectedFile> expected_files(const std::string& json) {
    std::vector<ExpectedFile> files;
    size_t pos = json.find("\"files\": [");
    if (pos == std::string::npos) return files;
    // The array is taken to close with a bracket on its own line, indented by one space. This
    // keeps names from later parts of the JSON out; if no such line exists, end is npos and the
    // search runs to the end of the text.
    const size_t end = json.find("\n ]", pos);
    while (true) {
        pos = json.find("\"name\": \"", pos);
        if (pos == std::string::npos || pos > end) break;
        pos += 9;
        ExpectedFile f;
        while (json[pos] != '"') {
            // Drops the backslash and keeps the character after it, so an escaped quote doesn't
            // end the name and a doubled backslash becomes one.
            if (json[pos] == '\\') ++pos;
            f.name += json[pos++];
        }
        // Both searches start after the name, so "size" and "crc32" must follow "name" in each
        // object, in either order.
        const size_t size_at = json.find("\"size\": ", pos);
        const size_t crc_at = json.find("\"crc32\": ", pos);
        // Twenty characters hold the longest 64-bit decimal number; stoull stops at the first
        // character that isn't a digit. The CRC is read as decimal too.
        f.size = std::stoull(json.substr(size_at + 8, 20));
        f.crc = uint32_t(std::stoull(json.substr(crc_at + 9, 20)));
        files.push_back(f);
    }
    return files;
}

std::string to_utf8(const std::u16string& wide) {
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = wide[i];
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 10000 + F400 +
        // 200 = 1F600 (hex), written below as F0 9F 98 80. A high surrogate that ends the string
        // stays as it is and takes the three-byte form.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// text ends with "/" + part, or with ":" + part.
bool ends_with_part(const std::string& text, const std::string& part) {
    // Equal strings give false, because a separator must precede the part: "dir/one.txt" ends with
    // "one.txt", "xone.txt" doesn't. The caller tests equality itself.
    if (text.size() <= part.size() || text.compare(text.size() - part.size(), part.size(), part) != 0) return false;
    const char before = text[text.size() - part.size() - 1];
    return before == '/' || before == ':';
}

struct SeenFile {
    std::string name;  // UTF-8, '/' separated
    uint64_t size;
    uint32_t crc;
    // Kept for the split bits, which tell whether the block covers a whole file.
    uint16_t flags;
};

TEST(FixtureArchives, HeadersMatchTheExpectedFiles) {
    const fs::path cases = fs::path(ZUP_SOURCE_DIR) / ".." / "shared" / "fixtures" / "cases";
    if (!fs::is_directory(cases)) GTEST_SKIP() << "no fixtures at " << cases;
    int walked = 0;
    for (const fs::directory_entry& dir : fs::directory_iterator(cases)) {
        const fs::path archive = dir.path() / "archive.zup";
        if (!fs::exists(archive)) continue;
        const std::string id = dir.path().filename().string();
        SCOPED_TRACE(id);
        const std::string json = read_text(dir.path() / "case.json");
        // True unless the text holds an empty "volumes" array, so a case without that key counts
        // as having volumes.
        const bool has_volumes = json.find("\"volumes\": []") == std::string::npos;
        const bool damage_expected = json.find("header is corrupt") != std::string::npos ||
                                     json.find("Unexpected end of archive") != std::string::npos;

        test::RecordingSink sink;
        // Enciphered headers ask for the case's password (a refusal would end the process).
        const std::string password_key = "\"password\": \"";
        if (const size_t at = json.find(password_key); at != std::string::npos) {
            const size_t from = at + password_key.size();
            sink.passwords.push_back(json.substr(from, json.find('"', from) - from));
        }
        // Done at the start of each case because the early continues below skip the reset at the
        // end of the loop.
        reset_exit_code();
        ArchiveReader reader;
        ASSERT_TRUE(reader.open(archive.string()));
        if (!reader.is_archive(true)) continue;
        if (reader.encrypted_headers() && sink.passwords.empty()) continue;
        std::vector<SeenFile> seen;
        // The guard bounds the walk if damaged headers keep it from reaching an end.
        for (int guard = 0; guard < 100000 && reader.is_open() && reader.read_header() > 0; ++guard) {
            if (reader.header_type() == kBlockFile) {
                const FileBlock& f = reader.file_block();
                // The wide name wins when present; otherwise the stored bytes go through the
                // charset conversion.
                std::string name = f.wide_name.empty() ? oem_to_ansi(f.name) : to_utf8(f.wide_name);
                for (char& c : name) {
                    if (c == '\\') c = '/';
                }
                seen.push_back({name, f.full_unp_size, f.file_crc, f.head.flags});
            }
            if (reader.header_type() == kBlockEnd) break;
            reader.seek_to_next();
        }
        // Counts only the archives whose headers were walked; skipped cases don't reach this.
        ++walked;
        if (!damage_expected) {
            EXPECT_EQ(test::all_lines(sink), "");
        }
        for (const ExpectedFile& e : expected_files(json)) {
            bool found = false;
            for (const SeenFile& s : seen) {
                // Unsafe names lose their leading parts; a comment's Path puts files in a folder.
                const bool same_name = s.name == e.name || ends_with_part(s.name, e.name) || ends_with_part(e.name, s.name);
                // A split block describes one part of a file, so its values aren't held against
                // the whole file's.
                if (!same_name || (s.flags & (kFileSplitBefore | kFileSplitAfter)) != 0) continue;
                // The loop goes on after a match, so every unsplit block with a matching name must
                // agree in size and CRC.
                found = true;
                EXPECT_EQ(s.size, e.size) << e.name;
                EXPECT_EQ(s.crc, e.crc) << e.name;
            }
            // With volumes, a file may appear here only as split parts or not at all, so its
            // absence isn't a failure.
            if (!has_volumes) {
                EXPECT_TRUE(found) << e.name << " not among the file blocks";
            }
        }
        reset_exit_code();
    }
    // Fails the test if every case was skipped, which would otherwise pass without checking
    // anything.
    EXPECT_GT(walked, 0);
}

}  // namespace
}  // namespace zup
