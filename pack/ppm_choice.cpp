#include "pack/ppm_choice.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>

#include "base/crc32.h"
#include "pack/compressor.h"
#include "pack/pack_file.h"

namespace zup {

namespace {

// Bytes saved per nanosecond added, in fixed point (31 bits of fraction; a group saves far less
// than the 4 GiB cap): integers, so that every build of the packer (x87 or SSE) orders the groups
// alike. (20 bits tied groups whose densities differ by 0.3%, at the tree corpus's densities.)
uint64_t density(const TextGroup& group, const DecodeCosts& costs) {
    const uint64_t saved = std::min<uint64_t>(group.lz_bytes - group.ppm_bytes, (uint64_t(1) << 32) - 1);
    return (saved << 31) / ppm_extra_ns(group, costs);
}

constexpr uint64_t kSampleStride = 256 << 10;
// 32 KiB pieces rather than 16 KiB: each sees more of its file, so that boilerplate a file
// repeats is priced more nearly as the stream prices it (on the tree corpus 20 KB smaller at
// the same budget, 1.6 s more packing CPU).
constexpr uint64_t kSamplePiece = 32 << 10;
// A group of one large file takes no more samples than this, spread over it.
constexpr uint64_t kMostSamples = 64;

std::string extension_of(const std::string& name) {
    const size_t slash = name.rfind('\\');
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    std::string e = dot != std::string::npos && dot > leaf ? name.substr(dot + 1) : std::string();
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return e;
}

// The sample of a group: the pieces of its files' concatenation at every stride.
bool read_sample(const std::vector<PackItem>& items, const std::vector<uint64_t>& sizes,
                 const std::vector<size_t>& files, const PackOpener& open, std::vector<uint8_t>& sample,
                 std::string& error) {
    uint64_t total = 0;
    for (size_t i : files) total += sizes[i];
    const uint64_t stride = std::max(kSampleStride, (total + kMostSamples - 1) / kMostSamples);
    sample.clear();
    std::vector<uint8_t> buffer(size_t(1) << 16);
    uint64_t at = 0;  // offset of the file's start in the concatenation
    for (size_t i : files) {
        const uint64_t size = sizes[i];
        // The first sample piece that reaches into this file.
        const uint64_t first = at / stride * stride;
        if (first + kSamplePiece <= at && first + stride >= at + size) {
            at += size;
            continue;
        }
        errno = 0;
        std::unique_ptr<PackInput> input = open(items[i]);
        if (!input) {
            error = io_failure("cannot read " + items[i].source);
            return false;
        }
        uint64_t pos = at;
        for (;;) {
            size_t got = 0;
            if (!input->read(buffer.data(), buffer.size(), got)) {
                error = io_failure("cannot read " + items[i].source);
                return false;
            }
            if (got == 0) break;
            for (size_t k = 0; k < got;) {
                const uint64_t in_stride = (pos + k) % stride;
                if (in_stride < kSamplePiece) {
                    const size_t n = size_t(std::min<uint64_t>(kSamplePiece - in_stride, got - k));
                    sample.insert(sample.end(), buffer.data() + k, buffer.data() + k + n);
                    k += n;
                } else {
                    k += size_t(std::min<uint64_t>(stride - in_stride, got - k));
                }
            }
            pos += got;
        }
        at += size;
    }
    return true;
}

// A file's size and CRC as read now (the sizes found when the inputs were collected may be
// unknown); false when it cannot be read.
bool measure_file(const PackItem& item, const PackOpener& open, std::vector<uint8_t>& buffer, uint64_t& size,
                  uint32_t& crc) {
    errno = 0;
    std::unique_ptr<PackInput> input = open(item);
    if (!input) return false;
    crc = 0xFFFFFFFFu;
    size = 0;
    for (;;) {
        size_t got = 0;
        if (!input->read(buffer.data(), buffer.size(), got)) return false;
        if (got == 0) return true;
        crc = crc32_update(crc, buffer.data(), got);
        size += got;
    }
}

}  // namespace

uint64_t ppm_extra_ns(const TextGroup& group, const DecodeCosts& costs) {
    const uint64_t ppm = group.ppm_bytes * costs.ppm_per_packed_byte;
    const uint64_t lz = group.bytes * costs.lz_per_byte;
    return ppm > lz + 1000 ? (ppm - lz) / 1000 : 1;
}

std::vector<bool> choose_ppm_groups(const std::vector<TextGroup>& groups, uint64_t archive_bytes,
                                    const DecodeCosts& costs) {
    std::vector<bool> chosen(groups.size(), false);
    std::vector<size_t> order;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].ppm_bytes < groups[i].lz_bytes) order.push_back(i);
    std::vector<uint64_t> dens(groups.size(), 0);
    for (size_t i : order) dens[i] = density(groups[i], costs);
    // Ties go to the group that comes first, so that the choice depends on the input only.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dens[a] > dens[b]; });
    const uint64_t budget = archive_bytes * costs.lz_install_per_byte / 1000 * costs.budget_percent / 100;
    uint64_t spent = 0;
    for (size_t i : order) {
        const uint64_t extra = ppm_extra_ns(groups[i], costs);
        if (extra > budget - spent) continue;
        spent += extra;
        chosen[i] = true;
    }
    return chosen;
}

bool choose_ppm_files(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                      std::vector<bool>& text, uint64_t& ppm_bytes, std::string& error) {
    ppm_bytes = 0;
    std::vector<size_t> files;
    std::vector<std::string> extension(items.size());
    std::vector<uint64_t> sizes(items.size(), 0);
    std::vector<uint32_t> crcs(items.size(), 0);
    std::vector<uint8_t> buffer(size_t(1) << 16);
    uint64_t archive_bytes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].directory) continue;
        if (text[i]) {
            if (!measure_file(items[i], open, buffer, sizes[i], crcs[i])) {
                error = io_failure("cannot read " + items[i].source);
                return false;
            }
            files.push_back(i);
            extension[i] = extension_of(items[i].name);
        } else {
            sizes[i] = items[i].size;
        }
        archive_bytes += sizes[i];
    }
    std::stable_sort(files.begin(), files.end(), [&](size_t a, size_t b) {
        const int by_extension = extension[a].compare(extension[b]);
        return by_extension != 0 ? by_extension < 0 : items[a].name < items[b].name;
    });
    // In a solid stream a copy costs a few bytes either way once it follows its twin: it is
    // neither sampled nor counted, and goes where its twin goes.
    std::vector<size_t> twin(items.size(), SIZE_MAX);
    if (options.solid) {
        std::map<std::pair<uint64_t, uint32_t>, size_t> first;
        std::vector<size_t> kept;
        for (size_t i : files) {
            const auto [at, fresh] = first.emplace(std::make_pair(sizes[i], crcs[i]), i);
            if (fresh)
                kept.push_back(i);
            else
                twin[i] = at->second;
        }
        files.swap(kept);
    }
    std::vector<std::vector<size_t>> members;
    uint64_t group_bytes = 0;
    for (size_t n = 0; n < files.size(); ++n) {
        const size_t i = files[n];
        if (members.empty() || extension[i] != extension[files[n - 1]] ||
            group_bytes + sizes[i] > kTextGroupBytes) {
            members.emplace_back();
            group_bytes = 0;
        }
        members.back().push_back(i);
        group_bytes += sizes[i];
    }

    std::vector<TextGroup> groups(members.size());
    const PpmMatchOptions ppm = ppm_options_for(options);
    std::unique_ptr<LzPacker> lz = std::make_unique<LzPacker>();
    std::unique_ptr<PpmEncoder> encoder = std::make_unique<PpmEncoder>();
    std::unique_ptr<PpmMatchFinder> finder = std::make_unique<PpmMatchFinder>(ppm.min_match);
    std::vector<uint8_t> sample, out;
    for (size_t g = 0; g < members.size(); ++g) {
        if (!read_sample(items, sizes, members[g], open, sample, error)) return false;
        for (size_t i : members[g]) groups[g].bytes += sizes[i];
        if (sample.empty()) continue;
        // Both packed sizes scaled from the sample to the group.
        const uint64_t lz_size =
            lz->pack_part(sample.data(), sample.size(), options.level, false, true, true, options.filters).size();
        finder->reset();
        out.clear();
        if (!ppm_encode_file_matched(*encoder, finder.get(), sample.data(), sample.size(), ppm, false, out))
            continue;
        groups[g].lz_bytes = lz_size * groups[g].bytes / sample.size();
        groups[g].ppm_bytes = uint64_t(out.size()) * groups[g].bytes / sample.size();
    }
    lz.reset();
    encoder.reset();
    finder.reset();
    const std::vector<bool> chosen = choose_ppm_groups(groups, archive_bytes, kDecodeCosts);
    text.assign(items.size(), false);
    for (size_t g = 0; g < members.size(); ++g)
        if (chosen[g]) {
            for (size_t i : members[g]) text[i] = true;
            ppm_bytes += groups[g].bytes;
        }
    for (size_t i = 0; i < items.size(); ++i)
        if (twin[i] != SIZE_MAX) text[i] = text[twin[i]];
    return true;
}

int budget_ppm_order(int level_order) { return std::min(level_order, kBudgetPpmOrder); }

int ppm_memory_for(uint64_t ppm_bytes, int level_memory_mib) {
    int mib = kLeastPpmMemory;
    while (mib < level_memory_mib && (uint64_t(mib) << 20) < kPpmMemoryPerByte * ppm_bytes) mib *= 2;
    return std::min(mib, level_memory_mib);
}

}  // namespace zup
