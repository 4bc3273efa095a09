// Cryptography figures: one key derivation, SHA-1 and AES-128-CBC decryption throughput over the
// benchmark corpus's files (all of them, one after the other), and the same work done by the
// openssl command-line tool on the same data, in the same run. Prints only.
//
//   bench_crypt [CORPUS]   (CORPUS defaults to ZUP_BENCH_CORPUS)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"
#include "pack/encrypt.h"
#include "support/password.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib_per_s(size_t bytes, double seconds) { return double(bytes) / (1024.0 * 1024.0) / seconds; }

std::string hex(const uint8_t* p, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        // Two digits for each byte, with a leading zero (0x0a gives "0a"): openssl takes the key
        // and IV in this form, and a dropped zero would shift the digits after it.
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// Best of a few runs of fn, in seconds.
template <typename Fn>
double best_of(int runs, Fn fn) {
    // Starts above any real time, so the first run replaces it. The minimum is kept because other
    // load on the machine can only lengthen a run.
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        fn();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

// A file that cannot be opened gives an empty vector, which the plaintext comparison in main then
// reports as different.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seconds for one shell command (best of runs), or a negative value when it failed.
double time_command(const std::string& command, int runs) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        // One failed run discards the times of earlier ones; callers test for a result above 0.
        if (std::system(command.c_str()) != 0) return -1;
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// Prints one row per case and one column per SHA-1 path. The switch between the paths lies outside
// the deriver and outlives this function, so it is set before each measurement and allowed again
// at the end.
void derivation_figures() {
    using namespace zup;
    const uint8_t salt[8] = {0x45, 0x10, 0x9a, 0xf8, 0xab, 0x5f, 0x29, 0x7a};
    struct Case {
        const char* label;
        std::string password;
        bool handsoff;
    };
    // As UTF-16 these passwords take 16, 120 and 254 bytes; the last fills a Secret to its
    // capacity.
    const Case cases[] = {
        {"8-char password, salt, handsoff false", "password", false},
        {"60-char password, salt, handsoff false", std::string(60, 'p'), false},
        {"127-char password, salt, handsoff true", std::string(127, 'p'), true},
    };
    std::printf("Key derivation (262144 rounds, uncached):   portable    SHA extensions\n");
    for (const Case& c : cases) {
        std::printf("  %-42s", c.label);
        for (bool hardware : {false, true}) {
            sha1_set_hardware_allowed(hardware);
            // Asked only after hardware has been allowed, since the answer with it switched off
            // would say nothing about the processor. The placeholder keeps the row's columns in
            // place.
            if (hardware && !sha1_uses_hardware()) {
                std::printf("  %10s", "n/a");
                continue;
            }
            DerivedKey out;
            KeyDeriver deriver;
            // A copy for each column, so that the case's own string stays as it is for the next
            // one.
            std::string text = c.password;
            const Secret password = take_password(text);
            const double s = best_of(3, [&] { deriver.compute(password, salt, c.handsoff, out); });
            std::printf("  %7.2f ms", s * 1000);
        }
        std::printf("\n");
    }
    sha1_set_hardware_allowed(true);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zup;
    const std::string corpus = bench::corpus_dir(argc > 1 ? argv[1] : nullptr);
    std::vector<uint8_t> data;
    for (const char* name : bench::kCorpusFiles) {
        const std::vector<uint8_t> file = bench::read_corpus_file(corpus, name);
        data.insert(data.end(), file.begin(), file.end());
    }
    // Rounds down to a multiple of 16, so 1000 bytes would become 992. The size is taken after the
    // cut, and all throughput figures below are computed from it.
    data.resize(data.size() & ~size_t(15));  // whole cipher blocks, for openssl's -nopad
    const size_t size = data.size();
    derivation_figures();

    std::printf("\nSHA-1 over %.1f MiB of %s:\n", double(size) / (1 << 20), corpus.c_str());
    uint8_t digest[20];
    // Keeps the time of the last path that ran: the SHA extensions where present, otherwise the
    // portable code, because the skipped pass leaves it alone. The comparison with openssl further
    // down uses it.
    double sha_s = 0;
    for (bool hardware : {false, true}) {
        sha1_set_hardware_allowed(hardware);
        if (hardware && !sha1_uses_hardware()) {
            std::printf("  zup (SHA extensions)      not available on this processor\n");
            continue;
        }
        sha_s = best_of(3, [&] {
            // A fresh state for each run, so every run hashes the same message and the digests
            // printed for the two paths can be compared.
            Sha1 s;
            sha1_init(s);
            sha1_update(s, static_cast<const uint8_t*>(data.data()), data.size());
            uint32_t words[5];
            sha1_final(s, words, true);
            sha1_digest_bytes(words, digest);
        });
        std::printf("  zup (%s) %8.1f MiB/s   %s\n", hardware ? "SHA extensions" : "portable      ",
                    mib_per_s(size, sha_s), hex(digest, 20).c_str());
    }
    sha1_set_hardware_allowed(true);
    {
        // Hashed through a writable pointer, so it works on a copy: data must stay unchanged as
        // the plaintext for the encryption and the later comparisons.
        std::vector<uint8_t> scratch = data;
        const double s = best_of(1, [&] {
            Sha1 c;
            sha1_init(c);
            sha1_update(c, scratch.data(), scratch.size(), false);
            uint32_t words[5];
            sha1_final(c, words, false);
        });
        std::printf("  zup (in place, default) %6.1f MiB/s\n", mib_per_s(size, s));
    }

    // Ciphertext made by the packer's encryptor, so that every decryptor checks against data.
    uint8_t key[16], iv[16];
    // Fixed, consecutive bytes (key 10 to 1f, IV a0 to af). The same two arrays are handed to
    // openssl in hex, so both programs decrypt with equal parameters.
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(0x10 + i), iv[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> cipher = data;
    {
        Aes128Encryptor e;
        e.set_key(key, iv);
        // Exactly one run: the buffer is overwritten with its own ciphertext, so a second run
        // would encrypt it again and no single decryption would give data back.
        const double s = best_of(1, [&] { e.encrypt_in_place(cipher.data(), ptrdiff_t(cipher.size())); });
        std::printf("\nAES-128-CBC over %.1f MiB:\n  zup encryption (tables) %6.1f MiB/s\n", double(size) / (1 << 20),
                    mib_per_s(size, s));
    }
    std::vector<uint8_t> work(size);
    for (bool hardware : {false, true}) {
        Aes128Decryptor d;
        // This switch belongs to the one decryptor, unlike the SHA-1 switch above, so nothing has
        // to be restored after the loop.
        d.set_hardware_allowed(hardware);
        if (hardware && !d.uses_hardware()) {
            std::printf("  zup decryption (AES-NI)   not available on this processor\n");
            continue;
        }
        const double s = best_of(3, [&] {
            // Set again in every run because CBC chains from block to block: the IV has to be back
            // in place before the first block is deciphered again. The timing therefore includes
            // the key setup.
            d.set_key(key, iv);
            d.decrypt_cbc(cipher.data(), ptrdiff_t(cipher.size()), work.data());
        });
        std::printf("  zup decryption (%s) %8.1f MiB/s   %s\n", hardware ? "AES-NI" : "tables", mib_per_s(size, s),
                    work == data ? "round trip ok" : "ROUND TRIP MISMATCH");
    }

    std::printf("\nopenssl on the same data (timings include starting the process and file I/O):\n");
    // A missing openssl only drops the comparison; the program still ends with success.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
        std::printf("  openssl not found: skipped\n");
        return 0;
    }
    const auto dir = std::filesystem::temp_directory_path();
    // The clock's count in the names keeps the files of separate runs apart.
    const auto tag = std::to_string(Clock::now().time_since_epoch().count());
    const auto plain_path = dir / ("zup_bench_plain_" + tag);
    const auto cipher_path = dir / ("zup_bench_cipher_" + tag);
    const auto out_path = dir / ("zup_bench_out_" + tag);
    if (!write_file(plain_path, data) || !write_file(cipher_path, cipher)) {
        std::printf("  cannot write temporary files: skipped\n");
        return 0;
    }
    // Reading the file alone is timed as a yardstick for the process start and file I/O in the
    // openssl figures. It is printed at the end and not subtracted from them.
    const double touch = time_command("cat '" + plain_path.string() + "' >/dev/null", 3);
    const double sha = time_command("openssl sha1 '" + plain_path.string() + "' >/dev/null 2>&1", 3);
    if (sha > 0) {
        // Above 1 means zup was faster: 0.10 s against openssl's 0.25 s prints 2.50.
        std::printf("  openssl sha1            %8.1f MiB/s   (zup / openssl = %.2f)\n", mib_per_s(size, sha),
                    mib_per_s(size, sha_s) / mib_per_s(size, sha));
    } else {
        std::printf("  openssl sha1 failed\n");
    }
    // The ciphertext is whole blocks without a padding block. Without -nopad openssl would take
    // the end of the last plaintext block for padding and check or strip it.
    const std::string dec = "openssl enc -d -aes-128-cbc -nopad -K " + hex(key, 16) + " -iv " + hex(iv, 16) +
                            " -in '" + cipher_path.string() + "' -out '" + out_path.string() + "' 2>/dev/null";
    // Each run writes the output file anew, so the comparison below sees the result of the last
    // one.
    const double aes = time_command(dec, 3);
    if (aes > 0) {
        std::printf("  openssl enc -d (AES-128-CBC) %6.1f MiB/s   %s\n", mib_per_s(size, aes),
                    read_file(out_path) == data ? "same plaintext" : "DIFFERENT PLAINTEXT");
    } else {
        std::printf("  openssl enc -d failed\n");
    }
    std::printf("  (reading the file alone: %.1f ms)\n", touch * 1000);
    // With an error code remove does not throw on a filesystem error, and a file that was never
    // created, such as the output of a failed openssl, does no harm.
    std::error_code ec;
    std::filesystem::remove(plain_path, ec);
    std::filesystem::remove(cipher_path, ec);
    std::filesystem::remove(out_path, ec);
    return 0;
}
