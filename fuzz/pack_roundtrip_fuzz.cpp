// The packer against the self-extractor's decoder: the input describes a few files and the
// packing options; the files are packed (every level, solid or not, PPM or not, filters or not)
// and each packed file is decoded again by the stub's decoder, which the packer's own check does.
// A file that does not come back, or a packer that refuses what it should take, stops the run.
//
// Input: byte 0 the options (bits 0-2 level 0-5, bit 3 solid, bits 4-5 PPM off/on/auto/off,
// bit 6 no filters, bit 7 a password), byte 1 the PPM order and memory; then file records,
// each a kind byte and a 16-bit little-endian size followed, for the kinds that take bytes from
// the input, by those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/packer.h"
#include "support/password.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxFiles = 12;
// Small enough that an input packs in well under a second under both sanitizers.
constexpr size_t kMaxTotal = size_t(96) << 10;

struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool more() const { return at < n; }
    uint8_t byte() { return at < n ? p[at++] : 0; }
    uint32_t u16() { return uint32_t(byte()) | uint32_t(byte()) << 8; }
};

uint32_t next_random(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Kinds of content: raw input bytes, runs of a short seed with sparse edits, noise, text from a
// small vocabulary, x86-like call sequences, a 16-bit sampled wave (delta filter), and an earlier
// file again with a few bytes changed (long matches across the files of a solid stream).
Bytes make_file(Reader& in, const std::vector<Bytes>& earlier, size_t room) {
    const uint8_t kind = in.byte();
    size_t size = std::min<size_t>(in.u16() * (kind & 0x80 ? 4u : 1u), room);
    uint32_t seed = 0x9E3779B9u ^ (uint32_t(kind) << 16) ^ uint32_t(size);
    Bytes d;
    d.reserve(size);
    switch (kind % 7) {
        case 0:
            while (d.size() < size && in.more()) d.push_back(in.byte());
            break;
        case 1: {
            Bytes unit;
            const size_t len = 1 + in.byte() % 64;
            for (size_t i = 0; i < len; ++i) unit.push_back(in.byte());
            while (d.size() < size) {
                d.push_back(unit[d.size() % unit.size()]);
                if (next_random(seed) % 97 == 0) d.back() ^= uint8_t(next_random(seed));
            }
            break;
        }
        case 2:
            seed ^= in.byte();
            while (d.size() < size) d.push_back(uint8_t(next_random(seed) >> 7));
            break;
        case 3: {
            // Lines that share long starts and differ late, as in C headers.
            static const char* kStarts[] = {"extern void VG_(needs_", "extern Bool VG_(tdict_", "   /* The tool ",
                                            "#define VG_TRACK_", "extern void VG_(track_", "the ", "\n"};
            seed ^= in.byte();
            std::string text;
            while (text.size() < size) {
                text += kStarts[next_random(seed) % 7];
                for (uint32_t w = next_random(seed) % 3; w > 0; --w) text += kStarts[next_random(seed) % 5] + 3;
                text += std::to_string(next_random(seed) % 50);
                text += next_random(seed) % 2 ? ");\n" : " */\n";
            }
            d.assign(text.begin(), text.begin() + long(size));
            break;
        }
        case 4:
            while (d.size() < size) {
                if (next_random(seed) % 5 == 0) {
                    d.push_back(next_random(seed) % 3 ? 0xE8 : 0xE9);
                    const uint32_t target = next_random(seed) % 0x20000;
                    for (int k = 0; k < 4; ++k) d.push_back(uint8_t(target >> (8 * k)));
                } else {
                    d.push_back(uint8_t(next_random(seed) % 16));
                }
            }
            d.resize(size);
            break;
        case 5:
            for (size_t i = 0; d.size() < size; ++i) {
                const int v = int(8000 * __builtin_sin(double(i) / (3 + kind % 29))) + int(next_random(seed) % 64);
                d.push_back(uint8_t(v));
                d.push_back(uint8_t(v >> 8));
            }
            d.resize(size);
            break;
        default:
            if (!earlier.empty()) {
                d = earlier[in.byte() % earlier.size()];
                if (d.size() > room) d.resize(room);
                for (int k = in.byte() % 4; k > 0 && !d.empty(); --k) d[next_random(seed) % d.size()] ^= 0x5A;
            }
            break;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Reader in{data, size};
    const uint8_t flags = in.byte();
    const uint8_t ppm = in.byte();
    zup::PackOptions options;
    options.level = (flags & 7) % 6;
    options.solid = (flags & 8) != 0;
    constexpr zup::PpmMode kModes[4] = {zup::PpmMode::kOff, zup::PpmMode::kOn, zup::PpmMode::kAuto,
                                        zup::PpmMode::kBudget};
    options.ppm = kModes[(flags >> 4) & 3];
    options.filters = (flags & 0x40) == 0;
    static const zup::Secret password = [] {
        std::string text = "fuzz";
        return zup::take_password(text);
    }();
    if (flags & 0x80) options.password = &password;
    // Small models keep each input quick; a small memory also makes the model restart.
    options.ppm_order = 2 + ppm % 15;
    options.ppm_memory_mib = 1 + (ppm >> 4) % 4;
    options.threads = 1;
    options.verify = true;

    std::vector<Bytes> files;
    size_t total = 0;
    while (in.more() && files.size() < kMaxFiles && total < kMaxTotal) {
        files.push_back(make_file(in, files, kMaxTotal - total));
        total += files.back().size();
    }
    std::vector<zup::PackItem> items;
    for (size_t i = 0; i < files.size(); ++i) {
        zup::PackItem item;
        item.name = "f" + std::to_string(i);
        item.source = item.name;
        item.size = files[i].size();
        items.push_back(item);
    }
    if (items.empty()) return 0;
    const zup::PackLoader load = [&](const zup::PackItem& item, Bytes& out) {
        out = files[size_t(std::atoi(item.source.c_str() + 1))];
        return true;
    };
    uint32_t salt_state = 1;
    const zup::PackRandom random = [&](uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(next_random(salt_state));
    };
    zup::PackResult result;
    if (!zup::pack_archive(items, options, load, random, nullptr, result) || result.volumes.empty()) {
        std::fprintf(stderr, "packing failed: %s\n", result.error.c_str());
        std::abort();
    }
    return 0;
}
