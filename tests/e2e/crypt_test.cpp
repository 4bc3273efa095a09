// Encrypted archives through the real self-extractor: enciphered file data (stored, packed,
// solid), enciphered headers, the known-answer entries, wrong passwords and Cancel. The password
// is typed on standard input and must never show in the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/crc32.h"
#include "codec/lz/lz_compress.h"
#include "e2e/sfx_runner.h"
#include "pack/archive_writer.h"
#include "unit/crypt/crypt_test_util.h"

namespace zup::e2e {
namespace {

const std::string kPassword = "Tr0ub4dor&3";
// Capital P matters: the counts are case-sensitive, so the message "Wrong password for enc.txt" is
// not taken for a question.
const std::string kPrompt = "Password for ";

// kPassword as the packer holds it.
const Secret& packer_password() {
    // Static because the archive entries store a pointer to the password, which therefore has to
    // outlive them.
    static const Secret password = test::secret(kPassword);
    return password;
}
// The question again after a wrong or empty answer.
const std::string kPromptAgain = "Password (try ";

// Repeatable sample text that packs well. The number in each line is i * 7919 modulo 1000, so the
// first lines carry 0, 919 and 838. The last line is cut to reach the exact size, and equal seeds
// and sizes give identical bytes.
std::vector<uint8_t> text_bytes(const std::string& seed, size_t size) {
    std::vector<uint8_t> out;
    std::string line;
    for (size_t i = 0; out.size() < size; ++i) {
        line = seed + " line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(size);
    return out;
}

// CRC-32 as the file headers carry it: the register starts at all ones and the result is inverted.
uint32_t crc_of(const std::vector<uint8_t>& data) { return ~crc32_update(0xFFFFFFFFu, data.data(), data.size()); }

// A repeatable salt that differs from seed to seed. Seed 1 gives 31, 38, 45 and so on; larger sums
// wrap to a byte, so seed 10 starts at 310 - 256 = 54.
std::array<uint8_t, kFileSaltSize> salt_of(uint8_t seed) {
    std::array<uint8_t, kFileSaltSize> salt{};
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = uint8_t(seed * 31 + i * 7);
    return salt;
}

// One file before packing and enciphering. The name is the one in the archive, so a path in it
// uses a backslash.
struct Plain {
    std::string name;
    std::vector<uint8_t> data;
};

// An entry holding plain, stored or packed with the version-29 packer, enciphered when a
// password is given.
ArchiveEntry entry(const Plain& p, bool packed, const Secret* password, std::optional<uint8_t> salt,
                   uint8_t unp_ver = 29) {
    ArchiveEntry e;
    e.name = p.name;
    e.unp_ver = unp_ver;
    // Size and CRC describe the plain data, whatever is then done to it. A caller may therefore
    // replace data and method afterwards and keep these two.
    e.unp_size = p.data.size();
    e.file_crc = crc_of(p.data);
    if (packed) {
        e.data = lz_compress(p.data.data(), p.data.size(), 3);
        e.method = 0x33;
    } else {
        e.data = p.data;
    }
    // Only the pointer is kept, so the Secret has to live until the writer has taken the entry.
    // Null leaves the data unenciphered.
    e.password = password;
    if (salt) e.salt = salt_of(*salt);
    return e;
}

// One run of the self-extractor in a temporary folder of its own. The program is written beside
// dest, not into it, so a listing of dest holds nothing but what the run extracted.
struct SfxRun {
    explicit SfxRun(const std::string& tag) : root(tag), dest(root.path() / "dest") { fs::create_directories(dest); }
    // Builds the self-extractor from the archive and runs it with input as its standard input.
    // When input runs out, a further question meets the end of input, which the program treats as
    // Cancel.
    RunResult run(const std::vector<uint8_t>& archive, const std::string& input) {
        exe = root.path() / "setup";
        make_sfx(linux_stub(), archive, exe);
        return run_program(exe, {"-s"}, dest, input);
    }
    // Checks the contents of each file and then the whole listing, so a file too many fails as
    // well as a missing one. It suits flat archives only: the listing also has folders, as "sub/",
    // and these are not in files.
    void expect_files(const std::vector<Plain>& files) {
        std::vector<std::string> names;
        for (const Plain& p : files) {
            names.push_back(p.name);
            EXPECT_EQ(read_file_bytes(dest / p.name), p.data) << p.name;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(list_tree(dest), names);
    }
    // root has to stay declared before dest, since members are initialised in this order and dest
    // is built from root's path.
    TempDir root;
    fs::path dest;
    fs::path exe;
};

// Counts matches by moving on one character after each, so overlapping ones count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The output is searched for the password as typed; tests that type something other than kPassword
// pass it in.
void expect_no_password(const RunResult& r, const std::string& password = kPassword) {
    EXPECT_EQ(r.output.find(password), std::string::npos) << "password shown: " << r.output;
}

TEST(Crypt, EncryptedFilesStoredAndPacked) {
    const std::string long_password(60, 'p');  // with a salt, SHA-1 rewrites the key buffer in place
    // Together these cover stored data with and without a salt, packed data under unpack versions
    // 29 and 36, and an entry that is not encrypted in the same archive.
    const std::vector<Plain> files = {{"stored.txt", text_bytes("stored", 1000)},
                                      {"nosalt.txt", text_bytes("no salt", 33)},
                                      {"packed.txt", text_bytes("packed", 70000)},
                                      {"packed36.txt", text_bytes("packed v36", 5000)},
                                      {"plain.txt", text_bytes("not encrypted", 300)}};
    struct Variant {
        const char* what;
        std::string password;
    };
    for (const Variant& v : {Variant{"usual password", kPassword}, Variant{"60 characters", long_password}}) {
        SCOPED_TRACE(v.what);
        // Declared before the writer because the entries point to it.
        const Secret password = test::secret(v.password);
        ArchiveWriter w;
        w.marker();
        w.main_block();
        w.file(entry(files[0], false, &password, 1));
        w.file(entry(files[1], false, &password, std::nullopt));
        w.file(entry(files[2], true, &password, 2));
        w.file(entry(files[3], true, &password, 3, 36));
        w.file(entry(files[4], true, nullptr, std::nullopt));
        w.end_block();
        SfxRun run("files");
        // The password is given once for four encrypted entries, so the run succeeds only if the
        // first answer is reused for the others.
        const RunResult r = run.run(w.bytes(), v.password + "\n");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(count_of(r.output, kPrompt), 1u) << r.output;
        run.expect_files(files);
        expect_no_password(r, v.password);
    }
}

TEST(Crypt, SolidEncryptedArchive) {
    const std::vector<Plain> files = {{"a.txt", text_bytes("solid", 20000)},
                                      {"b.txt", text_bytes("solid", 20000)},  // matches reach into a.txt
                                      {"c.txt", text_bytes("solid tail", 3000)}};
    ArchiveWriter w;
    w.marker();
    w.main_block(kMainSolid);
    // One packer for all files, since each later file may refer back to the data of those before
    // it. The order of packing has to be the order in the archive.
    LzPacker packer;
    for (size_t i = 0; i < files.size(); ++i) {
        // The entry is made as a stored one first, for its name, sizes, CRC and salt. Its data and
        // method are then replaced, because packing inside entry() would start each file afresh.
        // Each file has its own salt, from seeds 10, 11 and 12, although the packed stream runs
        // on.
        ArchiveEntry e = entry(files[i], false, &packer_password(), uint8_t(10 + i));
        e.data = packer.pack_file(files[i].data.data(), files[i].data.size(), 3, i > 0);
        e.method = 0x33;
        // The first file has nothing before it to continue from, so it goes without the flag,
        // matching the i > 0 given to the packer.
        if (i > 0) e.extra_flags = kFileSolid;
        w.file(e);
    }
    w.end_block();
    SfxRun run("solid");
    const RunResult r = run.run(w.bytes(), kPassword + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    run.expect_files(files);
    expect_no_password(r);
}

// An archive whose headers are enciphered, with a comment, a folder and two files. It needs at
// least two entries in files, the first of them inside sub.
std::vector<uint8_t> enciphered_headers_archive(const std::vector<Plain>& files, std::optional<uint8_t> version) {
    ArchiveWriter w;
    // Set before any block is written, so that it is in force from the start of the archive.
    w.set_header_password(test::secret(kPassword), version);  // a new salt for every header
    w.marker();
    w.main_block();
    ArchiveEntry comment = entry({"CMT", text_bytes(";comment", 200)}, true, &packer_password(), 40);
    comment.file_attr = 0;
    w.sub_block(comment);
    w.directory("sub");
    // The file's unpack version follows that of the headers: 36 gives 36, while 29 or no version
    // gives 29.
    w.file(entry(files[0], true, &packer_password(), 41, version.value_or(29) >= 36 ? 36 : 29));
    // Its data is not enciphered, but its header is, so even this file cannot be found without the
    // password.
    w.file(entry(files[1], false, nullptr, std::nullopt));
    w.end_block();
    return w.bytes();
}

TEST(Crypt, EncipheredHeadersAskOnceThenReadEveryHeader) {
    // The names have a backslash in the archive, and the extracted file is looked for under sub/
    // on disk.
    const std::vector<Plain> files = {{"sub\\secret.txt", text_bytes("secret", 9000)}, {"open.txt", text_bytes("open", 77)}};
    for (std::optional<uint8_t> version : {std::optional<uint8_t>(), std::optional<uint8_t>(36)}) {
        // 0 in the trace stands for no version given.
        SCOPED_TRACE(version ? int(*version) : 0);
        SfxRun run("headers");
        const RunResult r = run.run(enciphered_headers_archive(files, version), kPassword + "\n");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // One question for the start-up comment read and the whole extraction.
        EXPECT_EQ(count_of(r.output, kPrompt), 1u) << r.output;
        // With enciphered headers no file name can be read yet, so the question has the path of
        // the program itself to show.
        EXPECT_NE(r.output.find(run.exe.string()), std::string::npos) << "the question names the archive";
        EXPECT_NE(r.output.find("Extracting open.txt"), std::string::npos) << r.output;
        EXPECT_EQ(read_file_bytes(run.dest / "sub/secret.txt"), files[0].data);
        EXPECT_EQ(read_file_bytes(run.dest / "open.txt"), files[1].data);
        EXPECT_EQ(list_tree(run.dest), (std::vector<std::string>{"open.txt", "sub/", "sub/secret.txt"}));
        expect_no_password(r);
    }
}

TEST(Crypt, WrongPasswordAndCancel) {
    const std::vector<Plain> files = {{"sub\\secret.txt", text_bytes("secret", 9000)}, {"open.txt", text_bytes("open", 77)}};
    ArchiveWriter plain_headers;
    plain_headers.marker();
    plain_headers.main_block();
    // Comes before the encrypted entry, so it may already be extracted when the password fails.
    // That is why the listing check below tolerates plain.txt.
    plain_headers.file(entry({"plain.txt", text_bytes("plain", 100)}, false, nullptr, std::nullopt));
    plain_headers.file(entry({"enc.txt", text_bytes("enc", 4000)}, true, &packer_password(), 7));
    plain_headers.end_block();
    // The same encrypted entry alone, so that a cancelled run has extracted nothing at all.
    ArchiveWriter only_encrypted;
    only_encrypted.marker();
    only_encrypted.main_block();
    only_encrypted.file(entry({"enc.txt", text_bytes("enc", 4000)}, true, &packer_password(), 7));
    only_encrypted.end_block();
    const std::vector<uint8_t> enciphered = enciphered_headers_archive(files, 36);

    // Each case points into a writer or vector above, so those have to outlive the table.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* archive;
        std::string input;
        // 3 after three wrong passwords, 255 when the questions end by Cancel, here the end of
        // input.
        int exit_code;
        std::string message;  // "{exe}" stands for the archive's path
        // Leaves out the first question: three guesses make one first question and two repeats,
        // while input that ends at once makes none.
        size_t asked_again;   // the question repeated after a wrong or empty answer
    };
    // A wrong password is said as such and asked again, three tries in all; it is checked on the
    // first encrypted entry before anything of it is written. An empty answer is no password.
    const Case cases[] = {
        {"wrong password for a file", &plain_headers.bytes(), "guess\nguess\nguess\n", 3, "Wrong password\n", 2},
        {"wrong password for the headers", &enciphered, "guess\nguess\nguess\n", 3, "Wrong password\n", 2},
        {"wrong, then the end of input", &plain_headers.bytes(), "guess\n", 255, "Wrong password for enc.txt", 1},
        {"empty line at a file's question", &plain_headers.bytes(), "\n", 255, "Wrong password for enc.txt", 1},
        {"end of input at a file's question", &plain_headers.bytes(), "", 255, "Wrong password for enc.txt", 0},
        {"cancel when nothing else is extracted", &only_encrypted.bytes(), "", 255, "Wrong password for enc.txt", 0},
        {"empty line at the headers' question", &enciphered, "\n", 255, "", 1},
        {"end of input at the headers' question", &enciphered, "", 255, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SfxRun run("wrong");
        const RunResult r = run.run(*c.archive, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        std::string message = c.message;
        if (const size_t at = message.find("{exe}"); at != std::string::npos)
            message.replace(at, 5, run.exe.string());
        // The header cases that end without a wrong guess have no message to look for, only the
        // exit code and the counts.
        if (!message.empty()) {
            EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        }
        EXPECT_EQ(count_of(r.output, kPrompt), 1u) << r.output;
        EXPECT_EQ(count_of(r.output, kPromptAgain), c.asked_again) << r.output;
        // A wrong password never sends the user to download the installer again.
        EXPECT_EQ(r.output.find("corrupt"), std::string::npos) << r.output;
        // Nothing of the encrypted entries is left behind.
        for (const std::string& name : list_tree(run.dest)) EXPECT_EQ(name, "plain.txt");
        // A wrong guess must stay out of the output just like the right password.
        expect_no_password(r, "guess");
    }
}

// One wrong answer must do no lasting harm: the second is accepted and the run ends as if it had
// been the first. Both places where a password can be checked are tried, the first encrypted file
// and the headers.
TEST(Crypt, RightPasswordAfterAWrongOne) {
    const std::vector<Plain> files = {{"sub\\secret.txt", text_bytes("secret", 9000)}, {"open.txt", text_bytes("open", 77)}};
    ArchiveWriter plain_headers;
    plain_headers.marker();
    plain_headers.main_block();
    // The encrypted file comes first, so the wrong answer is met before anything has been
    // extracted.
    plain_headers.file(entry(files[0], true, &packer_password(), 7));
    plain_headers.file(entry(files[1], false, nullptr, std::nullopt));
    plain_headers.end_block();
    const std::vector<uint8_t> enciphered = enciphered_headers_archive(files, 29);
    for (const std::vector<uint8_t>* archive : {&plain_headers.bytes(), &enciphered}) {
        SfxRun run("again");
        // The first line is the wrong answer, the second the one for the repeated question.
        const RunResult r = run.run(*archive, "guess\n" + kPassword + "\n");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // The line break keeps this to the message that stands alone, apart from one that goes on
        // to name a file.
        EXPECT_EQ(count_of(r.output, "Wrong password\n"), 1u) << r.output;
        EXPECT_EQ(count_of(r.output, kPromptAgain), 1u) << r.output;
        EXPECT_EQ(read_file_bytes(run.dest / "sub/secret.txt"), files[0].data);
        expect_no_password(r);
    }
}

// Kind F known-answer entries: their enciphered packed data wrapped as is into a file block.
TEST(Crypt, KnownAnswerEntriesExtract) {
    std::ifstream in(ZUP_SOURCE_DIR "/../shared/kat/vectors.txt");
    // Without the shared file the test is skipped, not failed.
    if (!in) GTEST_SKIP() << "no known-answer file";
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
        // Lines of other kinds, empty ones included, are passed over.
        if (line.empty() || line[0] != 'F') continue;
        std::istringstream words(line);
        std::string kind, salt, crc, pack, unp, data, method, password;
        // The fields are split at white space, in this fixed order, so a password with a space in
        // it could not be read.
        words >> kind >> salt >> crc >> pack >> unp >> data >> method >> password;
        // Two digits make a byte, so "0aff" gives 0x0A and 0xFF; an odd digit at the end is
        // dropped.
        auto hex = [](const std::string& h) {
            std::vector<uint8_t> out;
            for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
            return out;
        };
        const std::vector<uint8_t> crc_bytes = hex(crc), salt_bytes = hex(salt);
        ArchiveEntry e;
        e.name = "kat.bin";
        e.data = hex(data);
        e.method = uint8_t(std::stoi(method, nullptr, 16));
        e.unp_ver = 29;
        e.unp_size = std::stoull(unp);
        // The file lists the CRC's lowest byte first: 78 56 34 12 becomes 0x12345678.
        e.file_crc = uint32_t(crc_bytes[0]) | (uint32_t(crc_bytes[1]) << 8) | (uint32_t(crc_bytes[2]) << 16) |
                     (uint32_t(crc_bytes[3]) << 24);
        // The data is enciphered already, so the flag is set by hand and no password is given to
        // the entry, unlike in entry(). The salt has to be the one the data was enciphered with,
        // hence the copy from the file.
        e.extra_flags = kFileEncrypted;
        e.salt.emplace();
        std::copy(salt_bytes.begin(), salt_bytes.end(), e.salt->begin());
        // Checks the line against itself first, so that a damaged vector is not mistaken for a
        // failed extraction.
        ASSERT_EQ(e.data.size(), std::stoull(pack)) << line;
        ArchiveWriter w;
        w.marker();
        w.main_block();
        w.file(e);
        w.end_block();

        SCOPED_TRACE(line);
        SfxRun run("kat");
        const RunResult r = run.run(w.bytes(), password + "\n");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        const std::vector<uint8_t> out = read_file_bytes(run.dest / "kat.bin");
        // The line holds no plain data to compare with, so size and CRC stand in for it.
        EXPECT_EQ(out.size(), *e.unp_size);
        EXPECT_EQ(crc_of(out), *e.file_crc);
        expect_no_password(r, password);
        ++checked;
    }
    // A file without a single F line would otherwise pass with nothing tested.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zup::e2e
