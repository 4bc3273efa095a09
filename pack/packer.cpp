#include "pack/packer.h"

#include <algorithm>
#include <array>
#include <memory>

#include "archive/block_format.h"
#include "archive/crc32.h"
#include "pack/archive_writer.h"
#include "pack/encrypt.h"
#include "pack/lz_compress.h"
#include "pack/ppm_encoder.h"
#include "pack/ppm_match.h"
#include "support/charset.h"
#include "support/file_time.h"
#include "support/path.h"

namespace zup {

namespace {

constexpr uint8_t kUnpackVersion = 29;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
constexpr uint32_t kAttrReadOnly = 0x01;

uint32_t crc_of(const uint8_t* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }

struct PpmParams {
    int order;
    int memory_mib;
    uint32_t min_match;  // shortest long-range repeat sent as a match code
};
// Higher levels model longer contexts; the memory follows so that the model seldom restarts
// (the self-extractor allocates it, so 128 MiB at most). Long-range matches pay where the model
// predicts a repeat poorly: the longer its contexts, the longer a repeat must be to gain.
constexpr PpmParams kPpmLevels[6] = {{4, 8, 48},   {4, 8, 48},   {6, 16, 64},
                                     {8, 32, 96},  {12, 64, 96}, {22, 128, 128}};

// One entry ready for the volume writer: its header fields and its packed (maybe enciphered) data.
struct Prepared {
    ArchiveEntry entry;  // data left empty: it lives in packed
    std::vector<uint8_t> packed;
    bool directory = false;
};

// The modification time as the DOS field plus an extended-time group that keeps the odd second
// and the sub-second part.
void set_times(ArchiveEntry& entry, uint64_t ticks) {
    if (ticks == 0) return;
    ArchiveTime t;
    archive_time_from_filetime(ticks, t);
    if (t.year < 1980 || t.year > 2107) return;
    entry.file_time = dos_time_from_archive_time(t);
    std::array<ExtTimeGroup, 4> groups{};
    groups[0].present = true;
    groups[0].plus_second = (t.second & 1) != 0;
    groups[0].fraction_bytes = t.sub_second != 0 ? 3 : 0;
    groups[0].fraction = static_cast<uint32_t>(t.sub_second);
    entry.ext_times = groups;
}

void set_name(ArchiveEntry& entry, const std::string& utf8_name) {
    std::string oem;
    std::u16string wide;
    stored_name_forms(utf8_name, oem, wide);
    entry.name = oem;
    if (!wide.empty()) {
        entry.name_form = NameForm::kPacked;
        entry.wide_name = wide;
    }
}

// Every header after the main block as 8 bytes of salt and the header enciphered in 16-byte
// units; the data after a header is stored as it is.
class BlockSink {
public:
    BlockSink(const PackOptions& options, const PackRandom& random) : options_(options) {
        if (options.encrypt_headers && !options.password.empty()) {
            random(salt_.data(), salt_.size());
            cipher_ready_ = true;
        }
    }

    // Bytes a block of this header size takes in the volume.
    size_t stored_header_size(size_t head_size) const {
        return cipher_ready_ ? kFileSaltSize + aes_padded_size(head_size) : head_size;
    }

    // Appends one block (header and data as ArchiveWriter wrote it) to out.
    void put(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) {
        const size_t head_size = block[5] | (size_t(block[6]) << 8);
        if (!cipher_ready_) {
            out.insert(out.end(), block.begin(), block.end());
            return;
        }
        std::vector<uint8_t> head(block.begin(), block.begin() + static_cast<ptrdiff_t>(head_size));
        // The reader starts a new chain for every header: the key and IV come from the salt. One
        // salt serves the archive, so that the key is derived once.
        encipher_data(head, options_.password, salt_.data(), false);
        out.insert(out.end(), salt_.begin(), salt_.end());
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), block.begin() + static_cast<ptrdiff_t>(head_size), block.end());
    }

private:
    const PackOptions& options_;
    std::array<uint8_t, kFileSaltSize> salt_{};
    bool cipher_ready_ = false;
};

size_t header_size_of(const ArchiveEntry& entry) {
    ArchiveWriter w;
    w.file(entry);
    return w.size();
}

std::vector<uint8_t> block_bytes(const ArchiveEntry& entry, const uint8_t* data, size_t size, uint8_t type) {
    ArchiveWriter w;
    if (type == kBlockSub)
        w.sub_block(entry);
    else
        w.file(entry);
    std::vector<uint8_t> bytes = w.bytes();
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// Lays prepared entries out over volumes.
class VolumeWriter {
public:
    VolumeWriter(const PackOptions& options, BlockSink& sink) : options_(options), sink_(sink) {}

    void add(const Prepared& p) {
        ArchiveEntry e = p.entry;
        const std::vector<uint8_t>& data = p.packed;
        if (!started_) start_volume();
        size_t done = 0;
        bool first_part = true;
        for (;;) {
            const size_t left = data.size() - done;
            e.extra_flags = uint16_t(p.entry.extra_flags & ~(kFileSplitBefore | kFileSplitAfter));
            if (!first_part) e.extra_flags |= kFileSplitBefore;
            e.pack_size = left;
            e.file_crc = p.entry.file_crc;
            const size_t head = sink_.stored_header_size(header_size_of(e));
            size_t part = left;
            if (options_.volume_size != 0) {
                const size_t used = current_.size() - volume_start_;
                const size_t limit = static_cast<size_t>(options_.volume_size) - kEndReserve;
                const bool header_fits = used + head <= limit;
                const size_t room = header_fits ? limit - used - head : 0;
                // A part should carry a useful amount of data; a volume that cannot take that
                // is closed first. A fresh volume always takes at least one byte.
                if (used > kVolumeOverhead && (!header_fits || (room < left && room < kMinPart))) {
                    next_volume();
                    continue;
                }
                part = std::min(left, std::max<size_t>(room, 1));
            }
            if (part < left) {
                e.extra_flags |= kFileSplitAfter;
                e.pack_size = part;
                e.file_crc = crc_of(data.data() + done, part);
            }
            sink_.put(current_, block_bytes(e, data.data() + done, part, kBlockFile));
            done += part;
            first_part = false;
            if (done >= data.size()) break;
            next_volume();
        }
    }

    void add_comment(const ArchiveEntry& entry) {
        if (!started_) start_volume();
        sink_.put(current_, block_bytes(entry, nullptr, 0, kBlockSub));  // the writer adds entry.data
    }

    std::vector<std::vector<uint8_t>> finish() {
        if (!started_) start_volume();
        end_volume(false);
        return std::move(volumes_);
    }

private:
    // Room kept for the end block (enciphered: salt and one unit).
    static constexpr size_t kEndReserve = 8 + 16;
    static constexpr size_t kMinPart = 64;
    static constexpr size_t kVolumeOverhead = kMarkerSize + kMainBlockSize;

    void start_volume() {
        current_.clear();
        if (volumes_.empty()) current_ = options_.stub;
        volume_start_ = current_.size();
        ArchiveWriter w;
        w.marker();
        uint16_t flags = 0;
        if (options_.solid) flags |= kMainSolid;
        if (options_.volume_size != 0) {
            flags |= kMainVolume;
            if (!options_.old_names) flags |= kMainNewNumbering;
            if (volumes_.empty()) flags |= kMainFirstVolume;
        }
        if (options_.encrypt_headers && !options_.password.empty()) flags |= kMainEncryptedHeaders;
        w.main_block(flags);
        current_.insert(current_.end(), w.bytes().begin(), w.bytes().end());
        started_ = true;
    }

    void end_volume(bool more) {
        ArchiveWriter w;
        const uint16_t number = uint16_t(volumes_.size());
        w.end_block(uint16_t((more ? kEndNextVolume : 0) | (options_.volume_size != 0 ? kEndVolumeNumber : 0)), 0,
                    number);
        sink_.put(current_, w.bytes());
        volumes_.push_back(std::move(current_));
        current_.clear();
    }

    void next_volume() {
        end_volume(true);
        start_volume();
    }

    const PackOptions& options_;
    BlockSink& sink_;
    std::vector<std::vector<uint8_t>> volumes_;
    std::vector<uint8_t> current_;
    size_t volume_start_ = 0;
    bool started_ = false;
};

// Compression of the files in order; solid chains carry their state from file to file.
class Compressor {
public:
    explicit Compressor(const PackOptions& options) : options_(options) {
        const PpmParams& p = kPpmLevels[std::clamp(options.level, 0, 5)];
        ppm_.order = options.ppm_order != 0 ? options.ppm_order : p.order;
        ppm_.memory_mib = options.ppm_memory_mib != 0 ? options.ppm_memory_mib : p.memory_mib;
        ppm_.min_match = options.ppm_min_match != 0 ? options.ppm_min_match : p.min_match;
    }

    // Packs data; sets method and the solid flag. False when the PPM model failed.
    bool pack(const std::vector<uint8_t>& data, bool use_ppm, Prepared& out, PackStats& stats) {
        ArchiveEntry& e = out.entry;
        if (options_.level == 0 || data.empty()) {
            e.method = kMethodStored;
            out.packed = data;
            return true;
        }
        e.method = uint8_t(kMethodStored + std::clamp(options_.level, 1, 5));
        const bool continues = options_.solid && chain_started_ && chain_ppm_ == use_ppm;
        if (continues) e.extra_flags |= kFileSolid;
        if (use_ppm) {
            if (!continues) {
                ppm_encoder_ = std::make_unique<PpmEncoder>();
                if (!ppm_matches_) ppm_matches_ = std::make_unique<PpmMatchFinder>(ppm_.min_match);
                ppm_matches_->reset();
            }
            if (!ppm_encode_file_matched(*ppm_encoder_, ppm_matches_.get(), data.data(), data.size(), ppm_,
                                         continues, out.packed))
                return false;
            ++stats.ppm_files;
        } else {
            if (!continues) lz_ = std::make_unique<LzPacker>();
            out.packed = lz_->pack_file(data.data(), data.size(), options_.level, continues, options_.filters);
            const LzPackStats& s = lz_->stats();
            if (s.x86_blocks != 0 || s.delta_blocks != 0) ++stats.filtered_files;
        }
        chain_started_ = true;
        chain_ppm_ = use_ppm;
        // Outside a solid chain a file that does not shrink is better stored.
        if (!options_.solid && out.packed.size() >= data.size()) {
            e.method = kMethodStored;
            out.packed = data;
        }
        return true;
    }

private:
    const PackOptions& options_;
    PpmMatchOptions ppm_;
    std::unique_ptr<PpmEncoder> ppm_encoder_;
    std::unique_ptr<PpmMatchFinder> ppm_matches_;
    std::unique_ptr<LzPacker> lz_;
    bool chain_started_ = false;
    bool chain_ppm_ = false;
};

bool valid_ppm_options(int order, int memory_mib) {
    return PpmEncoder::order_code(order) >= 0 && memory_mib >= 1 && memory_mib <= 256;
}

// Bytes of the comment as stored: the narrow form while it is plain ASCII (every code page
// reads that alike), else UTF-16LE with the sub-block's Unicode flag.
ArchiveEntry comment_entry(const std::string& utf8, bool& ok) {
    ArchiveEntry e;
    e.name = "CMT";
    e.file_attr = 0;
    e.method = kMethodStored;
    ok = true;
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<uint8_t>(c) >= 0x80) ascii = false;
    if (ascii) {
        e.data.assign(utf8.begin(), utf8.end());
    } else {
        const std::u16string wide = utf8_to_wide(utf8, utf8.size() + 2);
        if (wide.size() < utf8.size() / 4) ok = false;  // stopped at a bad sequence early
        for (char16_t u : wide) {
            e.data.push_back(uint8_t(u));
            e.data.push_back(uint8_t(u >> 8));
        }
        e.file_attr = kCommentUnicode;
    }
    e.unp_size = e.data.size();
    return e;
}

}  // namespace

void stored_name_forms(const std::string& utf8_name, std::string& oem, std::u16string& wide) {
    wide.clear();
    if (is_plain_ascii(utf8_name)) {
        oem = utf8_name;
        return;
    }
    // By way of UTF-16, so that the packer reads UTF-8 names whatever the ANSI code page is.
    wide = utf8_to_wide(utf8_name, utf8_name.size() + 1);
    std::string ansi;
    wide_to_ansi(wide, ansi, wide.size() * 4 + 1);
    oem = ansi_to_oem(ansi);
}

std::string stored_name_problem(const std::string& utf8_name) {
    std::string oem;
    std::u16string wide;
    stored_name_forms(utf8_name, oem, wide);
    const size_t length = wide.empty() ? oem.size() : wide.size();
    if (length > static_cast<size_t>(kMaxNameLength) || oem.size() > static_cast<size_t>(kMaxNameLength))
        return "it is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (!wide.empty() && oem.size() + 1 + encode_packed_name(oem, wide).size() > static_cast<size_t>(kMaxNameField))
        return "its stored form is longer than " + std::to_string(kMaxNameField) + " bytes";
    return std::string();
}

bool looks_like_text(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size, 1 << 16);
    if (n == 0) return false;
    size_t odd = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        if (c == 0) return false;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ++odd;
    }
    return odd * 100 <= n;
}

std::vector<std::string> volume_file_names(const std::string& output, size_t count, bool old_names) {
    std::vector<std::string> names;
    std::string name = output;
    if (!old_names && count > 1) {
        // A name that already carries a ".partN" number keeps it; any other gets ".part1", so
        // that the number the extractor counts up is that one and not a digit of the name.
        const size_t base = name_part(name);
        bool numbered = false;
        for (size_t at = name.find(".part", base); at != std::string::npos; at = name.find(".part", at + 1))
            if (at + 5 < name.size() && name[at + 5] >= '0' && name[at + 5] <= '9') numbered = true;
        if (!numbered) {
            const size_t dot = get_extension(name);
            name.insert(dot == std::string::npos ? name.size() : dot, ".part1");
        }
    }
    for (size_t i = 0; i < count; ++i) {
        names.push_back(name);
        next_volume_name(name, old_names);
    }
    return names;
}

bool pack_archive(const std::vector<PackItem>& items, const PackOptions& options, const PackLoader& load,
                  const PackRandom& random, const PackProgress& progress, PackResult& result) {
    crc32_build_table();
    result = PackResult();
    if (options.level < 0 || options.level > 5) {
        result.error = "compression level must be 0 to 5";
        return false;
    }
    if (options.volume_size != 0 && options.volume_size < kMinVolumeSize) {
        result.error = "volumes must hold at least " + std::to_string(kMinVolumeSize) + " bytes";
        return false;
    }
    if (options.encrypt_headers && options.password.empty()) {
        result.error = "enciphered headers need a password";
        return false;
    }
    {
        const PpmParams& p = kPpmLevels[std::clamp(options.level, 0, 5)];
        const int order = options.ppm_order != 0 ? options.ppm_order : p.order;
        const int memory = options.ppm_memory_mib != 0 ? options.ppm_memory_mib : p.memory_mib;
        if (options.ppm != PpmMode::kOff && !valid_ppm_options(order, memory)) {
            result.error = "PPM order must be 2-16 or 19, 22 .. 64, memory 1-256 MiB";
            return false;
        }
    }

    // Text first in a solid archive with automatic PPM, so that each model runs one chain.
    std::vector<std::vector<uint8_t>> loaded(items.size());
    std::vector<bool> text(items.size(), false);
    uint64_t input_bytes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].directory) continue;
        if (!load(items[i], loaded[i])) {
            result.error = "cannot read " + items[i].source;
            return false;
        }
        text[i] = looks_like_text(loaded[i].data(), loaded[i].size());
        input_bytes += loaded[i].size();
    }
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (options.solid && options.ppm == PpmMode::kAuto)
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return text[a] && !text[b]; });

    BlockSink sink(options, random);
    VolumeWriter volumes(options, sink);
    if (options.has_comment) {
        bool ok = true;
        ArchiveEntry comment = comment_entry(options.comment, ok);
        if (!ok) {
            result.error = "the comment is not valid UTF-8";
            return false;
        }
        volumes.add_comment(comment);
    }

    Compressor compressor(options);
    uint64_t done = 0;
    for (size_t index : order) {
        const PackItem& item = items[index];
        Prepared p;
        ArchiveEntry& e = p.entry;
        set_name(e, item.name);
        set_times(e, item.modification);
        e.unp_ver = kUnpackVersion;
        e.host_os = item.unix_mode != 0 ? kHostUnix : kHostWin32;
        if (item.directory) {
            e.file_attr = item.unix_mode != 0 ? item.unix_mode : kAttrDirectory | (item.attributes & kAttrReadOnly);
            e.extra_flags = kFileDirectoryMask;
            e.file_crc = 0;
            e.unp_size = 0;
            e.method = kMethodStored;
            volumes.add(p);
            ++result.stats.folders;
            continue;
        }
        std::vector<uint8_t>& data = loaded[index];
        e.file_attr = item.unix_mode != 0 ? item.unix_mode : kAttrArchive | (item.attributes & kAttrReadOnly);
        e.unp_size = data.size();
        e.file_crc = crc_of(data.data(), data.size());
        const bool use_ppm = options.ppm == PpmMode::kOn || (options.ppm == PpmMode::kAuto && text[index]);
        if (!compressor.pack(data, use_ppm, p, result.stats)) {
            result.error = "the PPM model failed on " + item.name;
            return false;
        }
        if (!options.password.empty() && !p.packed.empty()) {
            std::array<uint8_t, kFileSaltSize> salt{};
            random(salt.data(), salt.size());
            e.salt = salt;
            e.extra_flags |= kFileEncrypted;
            p.packed.resize(aes_padded_size(p.packed.size()), 0);
            Aes128Encryptor cipher;
            cipher.set_password(options.password.c_str(), salt.data(), false);
            cipher.encrypt_in_place(p.packed.data(), static_cast<ptrdiff_t>(p.packed.size()));
        }
        result.stats.unpacked += data.size();
        result.stats.packed += p.packed.size();
        ++result.stats.files;
        done += data.size();
        std::vector<uint8_t>().swap(data);
        volumes.add(p);
        if (progress) progress(done, input_bytes);
    }
    result.volumes = volumes.finish();
    return true;
}

}  // namespace zup
