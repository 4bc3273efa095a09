#include "pack/packer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
// The win32 thread model of mingw has no std::thread: zup-pack.exe then packs on one thread.
#if !defined(_WIN32) || defined(_GLIBCXX_HAS_GTHREADS)
#define ZUP_PACK_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "archive/block_format.h"
#include "base/crc32.h"
#include "codec/lz/lz_compress.h"
#include "codec/ppm/ppm_encoder.h"
#include "codec/ppm/ppm_match.h"
#include "crypt/key_derivation.h"
#include "pack/archive_writer.h"
#include "pack/encrypt.h"
#include "pack/verify.h"
#include "support/charset.h"
#include "support/file_time.h"
#include "support/path.h"

namespace zup {

namespace {

// The message for an input or temporary file that failed, with the reason the system gave for
// the call that just failed (errno is set to 0 before those calls, so a stale one is not shown).
std::string io_failure(const std::string& what) {
    const int error_number = errno;
    return error_number != 0 ? what + ": " + std::strerror(error_number) : what;
}

constexpr uint8_t kUnpackVersion = 29;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
constexpr uint32_t kAttrReadOnly = 0x01;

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

std::vector<uint8_t> header_bytes(const ArchiveEntry& entry, uint8_t type) {
    ArchiveWriter w;
    if (type == kBlockSub)
        w.sub_block(entry);
    else
        w.file(entry);
    return w.bytes();
}

// Pieces a file is read and packed in. A whole number of filter blocks, so that the blocks of a
// long file lie as in one piece; four times this is the most input a worker holds.
constexpr size_t kPieceSize = 16 * 0x3A000;
// Packed bytes a spool keeps in memory; the rest goes to a temporary file.
constexpr size_t kSpoolMemory = size_t(1) << 20;
// Bytes copied at a time from a spool into a volume.
constexpr size_t kCopySize = size_t(1) << 20;

// The packed data of one file on its way from a worker to the writer: in memory while small,
// then in an anonymous temporary file.
class Spool {
public:
    Spool() = default;
    ~Spool() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    bool append(const uint8_t* data, size_t size) {
        if (size == 0) return true;
        if (file_ == nullptr && memory_.size() + size > kSpoolMemory) {
            // Without a temporary file the data stays in memory: packing goes on, unbounded.
            file_ = std::tmpfile();
        }
        size_ += size;
        if (file_ == nullptr) {
            memory_.insert(memory_.end(), data, data + size);
            return true;
        }
        return std::fseek(file_, 0, SEEK_END) == 0 && std::fwrite(data, 1, size, file_) == size;
    }

    uint64_t size() const { return size_; }

    // The bytes at offset: first those in memory, then those of the file.
    bool read(uint64_t offset, uint8_t* out, size_t count) {
        if (offset < memory_.size()) {
            const size_t n = std::min<size_t>(count, size_t(memory_.size() - offset));
            std::memcpy(out, memory_.data() + offset, n);
            offset += n;
            out += n;
            count -= n;
        }
        if (count == 0) return true;
        if (file_ == nullptr) return false;
        const uint64_t at = offset - memory_.size();
        if (at > uint64_t(std::numeric_limits<long>::max()) && !seek_far(at)) return false;
        if (at <= uint64_t(std::numeric_limits<long>::max()) && std::fseek(file_, long(at), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, count, file_) == count;
    }

private:
    // fseek takes a long, which is 32 bits on Windows.
    bool seek_far(uint64_t at) {
        if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
        constexpr long kStep = 1L << 30;
        while (at > uint64_t(kStep)) {
            if (std::fseek(file_, kStep, SEEK_CUR) != 0) return false;
            at -= uint64_t(kStep);
        }
        return std::fseek(file_, long(at), SEEK_CUR) == 0;
    }

    std::vector<uint8_t> memory_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

#if ZUP_PACK_THREADS
// The key cache the derivation goes through is shared and has no lock of its own (the
// self-extractors run one thread); the workers take turns at it.
std::mutex key_lock;
#endif

// Appends packed bytes to a spool, enciphering them on the way when the file has a salt.
class SpoolWriter {
public:
    SpoolWriter(Spool& spool, const PackOptions& options, const std::optional<std::array<uint8_t, kFileSaltSize>>& salt)
        : spool_(spool) {
        if (salt) {
            {
#if ZUP_PACK_THREADS
                std::lock_guard<std::mutex> lock(key_lock);
#endif
                derive_packer_key(options.password, salt->data(), false, key_);
            }
            cipher_ = std::make_unique<Aes128Encryptor>();
            cipher_->set_key(key_.key, key_.iv);
        }
    }

    // The key and IV the data is enciphered with; null when it is not.
    const uint8_t* key() const { return cipher_ ? key_.key : nullptr; }
    const uint8_t* iv() const { return cipher_ ? key_.iv : nullptr; }

    bool put(const uint8_t* data, size_t size) {
        plain_ += size;
        if (!cipher_) return spool_.append(data, size);
        pending_.insert(pending_.end(), data, data + size);
        const size_t whole = pending_.size() & ~size_t(15);
        if (whole < kCopySize) return true;
        return flush(whole);
    }

    // The tail padded with zeros to a whole AES block.
    bool finish() {
        if (!cipher_) return true;
        pending_.resize(aes_padded_size(pending_.size()), 0);
        return flush(pending_.size());
    }

    uint64_t plain_size() const { return plain_; }

private:
    bool flush(size_t count) {
        cipher_->encrypt_in_place(pending_.data(), ptrdiff_t(count));
        const bool ok = spool_.append(pending_.data(), count);
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(count));
        return ok;
    }

    Spool& spool_;
    DerivedKey key_;
    std::unique_ptr<Aes128Encryptor> cipher_;
    std::vector<uint8_t> pending_;
    uint64_t plain_ = 0;
};

// One file as a worker leaves it for the writer: the header fields and the data as stored.
struct PackedFile {
    ArchiveEntry entry;
    std::unique_ptr<Spool> data;
    bool ppm = false;
    bool filtered = false;
    std::string error;
};

// Lays the blocks out over volumes and hands them to the output.
class VolumeWriter {
public:
    VolumeWriter(const PackOptions& options, BlockSink& sink, PackOutput& output)
        : options_(options), sink_(sink), output_(output) {}

    bool add(const ArchiveEntry& base, Spool* data) {
        ArchiveEntry e = base;
        const uint64_t total = data != nullptr ? data->size() : 0;
        if (!started_ && !start_volume()) return false;
        uint64_t done = 0;
        bool first_part = true;
        for (;;) {
            const uint64_t left = total - done;
            e.extra_flags = uint16_t(base.extra_flags & ~(kFileSplitBefore | kFileSplitAfter));
            if (!first_part) e.extra_flags |= kFileSplitBefore;
            e.pack_size = left;
            e.file_crc = base.file_crc;
            const uint64_t head = sink_.stored_header_size(header_size_of(e));
            uint64_t part = left;
            if (options_.volume_size != 0) {
                const uint64_t used = written_ - volume_start_;
                const uint64_t limit = options_.volume_size - kEndReserve;
                const bool header_fits = used + head <= limit;
                const uint64_t room = header_fits ? limit - used - head : 0;
                // A part should carry a useful amount of data; a volume that cannot take that
                // is closed first. A fresh volume always takes at least one byte.
                if (used > kVolumeOverhead && (!header_fits || (room < left && room < kMinPart))) {
                    if (!next_volume()) return false;
                    continue;
                }
                part = std::min(left, std::max<uint64_t>(room, 1));
            }
            if (part < left) {
                // A part that goes on in the next volume carries the check of its packed bytes.
                e.extra_flags |= kFileSplitAfter;
                e.pack_size = part;
                uint32_t crc = 0xFFFFFFFFu;
                if (!copy(*data, done, part, &crc, false)) return false;
                e.file_crc = ~crc;
            }
            std::vector<uint8_t> block;
            sink_.put(block, header_bytes(e, kBlockFile));
            if (!write(block.data(), block.size())) return false;
            if (part != 0 && !copy(*data, done, part, nullptr, true)) return false;
            done += part;
            first_part = false;
            if (done >= total) break;
            if (!next_volume()) return false;
        }
        return true;
    }

    bool add_comment(const ArchiveEntry& entry) {
        if (!started_ && !start_volume()) return false;
        std::vector<uint8_t> block;
        sink_.put(block, header_bytes(entry, kBlockSub));  // the writer adds entry.data
        return write(block.data(), block.size());
    }

    bool finish() {
        if (!started_ && !start_volume()) return false;
        return end_volume(false);
    }

    size_t volume_count() const { return volumes_; }
    uint64_t written_total() const { return total_; }

private:
    // Room kept for the end block (enciphered: salt and one unit).
    static constexpr uint64_t kEndReserve = 8 + 16;
    static constexpr uint64_t kMinPart = 64;
    static constexpr uint64_t kVolumeOverhead = kMarkerSize + kMainBlockSize;

    bool write(const uint8_t* data, size_t size) {
        written_ += size;
        total_ += size;
        return output_.write(data, size);
    }

    // count bytes of data from offset: into the check crc, or to the volume.
    bool copy(Spool& data, uint64_t offset, uint64_t count, uint32_t* crc, bool to_volume) {
        buffer_.resize(size_t(std::min<uint64_t>(count, kCopySize)));
        while (count != 0) {
            const size_t n = size_t(std::min<uint64_t>(count, buffer_.size()));
            if (!data.read(offset, buffer_.data(), n)) {
                read_failed_ = true;
                return false;
            }
            if (crc != nullptr) *crc = crc32_update(*crc, buffer_.data(), n);
            if (to_volume && !write(buffer_.data(), n)) return false;
            offset += n;
            count -= n;
        }
        return true;
    }

    bool start_volume() {
        if (!output_.begin_volume(volumes_)) return false;
        written_ = 0;
        if (volumes_ == 0 && !write(options_.stub.data(), options_.stub.size())) return false;
        volume_start_ = written_;
        ArchiveWriter w;
        w.marker();
        uint16_t flags = 0;
        if (options_.solid) flags |= kMainSolid;
        if (options_.volume_size != 0) {
            flags |= kMainVolume;
            if (!options_.old_names) flags |= kMainNewNumbering;
            if (volumes_ == 0) flags |= kMainFirstVolume;
        }
        if (options_.encrypt_headers && !options_.password.empty()) flags |= kMainEncryptedHeaders;
        w.main_block(flags);
        started_ = true;
        return write(w.bytes().data(), w.bytes().size());
    }

    bool end_volume(bool more) {
        ArchiveWriter w;
        const uint16_t number = uint16_t(volumes_);
        w.end_block(uint16_t((more ? kEndNextVolume : 0) | (options_.volume_size != 0 ? kEndVolumeNumber : 0)), 0,
                    number);
        std::vector<uint8_t> block;
        sink_.put(block, w.bytes());
        if (!write(block.data(), block.size())) return false;
        ++volumes_;
        return output_.end_volume();
    }

    bool next_volume() { return end_volume(true) && start_volume(); }

public:
    bool read_failed_ = false;

private:
    const PackOptions& options_;
    BlockSink& sink_;
    PackOutput& output_;
    std::vector<uint8_t> buffer_;
    size_t volumes_ = 0;
    uint64_t written_ = 0;  // in the current volume
    uint64_t total_ = 0;
    uint64_t volume_start_ = 0;
    bool started_ = false;
};

// What one worker packs at a time: one file, or the files of one solid chain (which must go
// through one compressor in order).
struct Unit {
    std::vector<size_t> files;  // item indices, in archive order
    bool ppm = false;           // solid chains: the chain's method
};

// Compression state of one worker; a chain carries it from file to file.
class Compressor {
public:
    explicit Compressor(const PackOptions& options) : options_(options) {
        const PpmParams& p = kPpmLevels[std::clamp(options.level, 0, 5)];
        ppm_.order = options.ppm_order != 0 ? options.ppm_order : p.order;
        ppm_.memory_mib = options.ppm_memory_mib != 0 ? options.ppm_memory_mib : p.memory_mib;
        ppm_.min_match = options.ppm_min_match != 0 ? options.ppm_min_match : p.min_match;
    }

    void new_chain() { chain_started_ = false; }

    // Starts a file: whether it continues the chain (the solid flag).
    bool begin_file(bool use_ppm) {
        continues_ = options_.solid && chain_started_ && chain_ppm_ == use_ppm;
        use_ppm_ = use_ppm;
        // Only one compressor is held at a time: a worker's memory is that of one level.
        if (use_ppm) {
            lz_.reset();
            if (!continues_) {
                // The old state goes before the new is made, so that two are never held.
                ppm_encoder_.reset();
                ppm_encoder_ = std::make_unique<PpmEncoder>();
                if (!ppm_matches_) ppm_matches_ = std::make_unique<PpmMatchFinder>(ppm_.min_match);
                ppm_matches_->reset();
            }
        } else if (!continues_) {
            // The LZ packer starts its next stream afresh by itself; kept from file to file it
            // keeps its tables and window allocated.
            ppm_encoder_.reset();
            ppm_matches_.reset();
            if (!lz_) {
                lz_ = std::make_unique<LzPacker>();
                lz_->set_keep_tables(options_.solid);
            }
        }
        chain_started_ = true;
        chain_ppm_ = use_ppm;
        first_ = true;
        filtered_ = false;
        return continues_;
    }

    // Packs the next piece of the file into out. False when the PPM model failed.
    bool pack(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out) {
        out.clear();
        const bool first = first_;
        first_ = false;
        if (use_ppm_)
            return ppm_encode_part(*ppm_encoder_, ppm_matches_.get(), data, size, ppm_, continues_, first, last,
                                   ppm_state_, out);
        out = lz_->pack_part(data, size, options_.level, continues_, first, last, options_.filters);
        const LzPackStats& s = lz_->stats();
        if (s.x86_blocks != 0 || s.delta_blocks != 0) filtered_ = true;
        return true;
    }

    bool filtered() const { return filtered_; }

    // Two buffers of a piece each, for the piece being packed and the one read ahead.
    std::vector<uint8_t>& piece_buffer(int which) {
        std::vector<uint8_t>& b = pieces_[which];
        if (b.size() != kPieceSize) b.resize(kPieceSize);
        return b;
    }

    // Decodes the file just packed (data as stored in the spool) on the state of the stream it
    // continues, and compares it with the input's size and CRC.
    bool verify(Spool& data, const SpoolWriter& writer, uint64_t size, uint32_t crc, std::string& error) {
        if (!verifier_) verifier_ = std::make_unique<PackVerifier>();
        uint64_t at = 0;
        const PackVerifier::Source source = [&](uint8_t* buffer, int count) -> int {
            const size_t n = size_t(std::min<uint64_t>(uint64_t(count), data.size() - at));
            if (n != 0 && !data.read(at, buffer, n)) return -1;
            at += n;
            return int(n);
        };
        return verifier_->check(source, continues_, size, crc, writer.key(), writer.iv(), error);
    }

private:
    const PackOptions& options_;
    std::unique_ptr<PackVerifier> verifier_;
    std::vector<uint8_t> pieces_[2];
    PpmMatchOptions ppm_;
    PpmPartState ppm_state_;
    std::unique_ptr<PpmEncoder> ppm_encoder_;
    std::unique_ptr<PpmMatchFinder> ppm_matches_;
    std::unique_ptr<LzPacker> lz_;
    bool chain_started_ = false;
    bool chain_ppm_ = false;
    bool continues_ = false;
    bool use_ppm_ = false;
    bool first_ = true;
    bool filtered_ = false;
};

// Reads a whole input through a spool writer as it is (stored), checking it against the size
// and check found before.
bool store_input(const PackOpener& open, const PackItem& item, SpoolWriter& out, uint64_t size, uint32_t crc,
                 std::string& error) {
    errno = 0;
    std::unique_ptr<PackInput> input = open(item);
    if (!input) {
        error = io_failure("cannot read " + item.source);
        return false;
    }
    // A small file gets a small buffer: zeroing a whole copy buffer per file cost more than
    // the file.
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(kCopySize, size + 1)));
    uint32_t check = 0xFFFFFFFFu;
    uint64_t count = 0;
    for (;;) {
        size_t got = 0;
        errno = 0;
        if (!input->read(buffer.data(), buffer.size(), got)) {
            error = io_failure("cannot read " + item.source);
            return false;
        }
        if (got == 0) break;
        check = crc32_update(check, buffer.data(), got);
        count += got;
        errno = 0;
        if (!out.put(buffer.data(), got)) {
            error = io_failure("cannot write a temporary file");
            return false;
        }
    }
    if (count != size || ~check != crc) {
        error = item.source + " changed while it was being packed";
        return false;
    }
    return true;
}

// Reads a piece: as many bytes as asked unless the input ends.
bool read_piece(PackInput& input, std::vector<uint8_t>& buffer, size_t& size) {
    size = 0;
    while (size < buffer.size()) {
        size_t got = 0;
        if (!input.read(buffer.data() + size, buffer.size() - size, got)) return false;
        if (got == 0) break;
        size += got;
    }
    return true;
}

// Files of one content side by side in a solid order: each one's copies move up to follow it.
// A copy costs a few bytes while its twin is in the 4 MiB window and its whole size once other
// files have pushed the twin out (the tree corpus holds 14.6 MB of copies, 0.55 MB of them
// further than that from their twin in the order by kind and name). Only files of a size that
// two of them share are read for it; one that cannot be read stays where it is (packing it
// reports the fault).
void keep_copies_together(std::vector<size_t>& order, const std::vector<PackItem>& items,
                          const PackOpener& open) {
    constexpr uint64_t kMinSize = 256;  // smaller copies gain too little to read them twice
    std::unordered_map<uint64_t, uint32_t> files_of_size;
    for (size_t i : order)
        if (!items[i].directory && items[i].size >= kMinSize) files_of_size[items[i].size]++;
    std::map<std::pair<uint64_t, uint32_t>, std::vector<size_t>> copies;  // (size, CRC): in order
    std::vector<uint8_t> buffer;
    for (size_t i : order) {
        const PackItem& item = items[i];
        if (item.directory || item.size < kMinSize || files_of_size[item.size] < 2) continue;
        errno = 0;
        std::unique_ptr<PackInput> input = open(item);
        if (!input) continue;
        buffer.resize(size_t(1) << 20);
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t total = 0;
        bool ok = true;
        for (;;) {
            size_t got = 0;
            if (!input->read(buffer.data(), buffer.size(), got)) ok = false;
            if (!ok || got == 0) break;
            crc = crc32_update(crc, buffer.data(), got);
            total += got;
        }
        if (ok && total == item.size) copies[{total, crc}].push_back(i);
    }
    std::unordered_map<size_t, const std::vector<size_t>*> group_of;
    for (const auto& [key, group] : copies)
        if (group.size() > 1)
            for (size_t i : group) group_of[i] = &group;
    if (group_of.empty()) return;
    std::vector<size_t> out;
    out.reserve(order.size());
    std::vector<bool> placed(items.size(), false);
    for (size_t i : order) {
        if (placed[i]) continue;
        out.push_back(i);
        placed[i] = true;
        const auto g = group_of.find(i);
        if (g == group_of.end()) continue;
        for (size_t j : *g->second) {
            if (placed[j]) continue;
            out.push_back(j);
            placed[j] = true;
        }
    }
    order.swap(out);
}

// The fields every file block takes from its item.
ArchiveEntry file_entry(const PackItem& item) {
    ArchiveEntry e;
    set_name(e, item.name);
    set_times(e, item.modification);
    e.unp_ver = kUnpackVersion;
    e.host_os = item.unix_mode != 0 ? kHostUnix : kHostWin32;
    e.file_attr = item.unix_mode != 0 ? item.unix_mode : kAttrArchive | (item.attributes & kAttrReadOnly);
    return e;
}

// Packs one file with the worker's compressor. cancelled is polled between pieces.
PackedFile pack_one(const PackItem& item, const PackOptions& options, const PackOpener& open, Compressor& compressor,
                    const std::optional<std::array<uint8_t, kFileSaltSize>>& salt, const std::function<bool()>& cancelled) {
    PackedFile out;
    ArchiveEntry& e = out.entry;
    e = file_entry(item);
    e.method = kMethodStored;
    out.data = std::make_unique<Spool>();
    errno = 0;
    std::unique_ptr<PackInput> input = open(item);
    // The worker's piece buffers: allocated (and their pages touched) once, not per file.
    std::vector<uint8_t>& piece = compressor.piece_buffer(0);
    size_t size = 0;
    if (!input || !read_piece(*input, piece, size)) {
        out.error = io_failure("cannot read " + item.source);
        return out;
    }
    if (size == 0) {
        // Empty: stored, not enciphered, and no part of a solid chain.
        e.unp_size = 0;
        e.file_crc = 0;
        return out;
    }
    if (salt) {
        e.salt = salt;
        e.extra_flags |= kFileEncrypted;
    }
    SpoolWriter writer(*out.data, options, salt);
    const bool use_ppm = options.ppm == PpmMode::kOn ||
                         (options.ppm == PpmMode::kAuto && looks_like_text(piece.data(), size));
    const bool compress = options.level != 0;
    if (compress) {
        e.method = uint8_t(kMethodStored + std::clamp(options.level, 1, 5));
        if (compressor.begin_file(use_ppm)) e.extra_flags |= kFileSolid;
    }
    std::vector<uint8_t>& next = compressor.piece_buffer(1);
    std::vector<uint8_t> packed;
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t total = 0;
    for (;;) {
        if (cancelled()) {
            out.error = "cancelled";
            return out;
        }
        // A short piece is the last; a full one may be followed by more.
        size_t next_size = 0;
        errno = 0;
        if (size == kPieceSize && !read_piece(*input, next, next_size)) {
            out.error = io_failure("cannot read " + item.source);
            return out;
        }
        const bool last = next_size == 0;
        crc = crc32_update(crc, piece.data(), size);
        total += size;
        bool ok = true;
        if (compress) {
            if (!compressor.pack(piece.data(), size, last, packed)) {
                out.error = "the PPM model failed on " + item.name;
                return out;
            }
            errno = 0;
            ok = writer.put(packed.data(), packed.size());
        } else {
            errno = 0;
            ok = writer.put(piece.data(), size);
        }
        if (!ok) {
            out.error = io_failure("cannot write a temporary file");
            return out;
        }
        if (last) break;
        piece.swap(next);
        size = next_size;
    }
    input.reset();
    e.unp_size = total;
    e.file_crc = ~crc;
    out.ppm = compress && use_ppm;
    out.filtered = compress && !use_ppm && compressor.filtered();
    // Outside a solid chain a file that does not shrink is better stored: read it once more.
    if (compress && !options.solid && writer.plain_size() >= total) {
        e.method = kMethodStored;
        out.ppm = out.filtered = false;
        out.data = std::make_unique<Spool>();
        SpoolWriter stored(*out.data, options, salt);
        if (!store_input(open, item, stored, total, e.file_crc.value(), out.error)) return out;
        errno = 0;
        if (!stored.finish()) out.error = io_failure("cannot write a temporary file");
        return out;
    }
    errno = 0;
    if (!writer.finish()) {
        out.error = io_failure("cannot write a temporary file");
        return out;
    }
    std::string why;
    if (compress && options.verify && !compressor.verify(*out.data, writer, total, ~crc, why))
        out.error = "the packed data of " + item.source + " does not decode to the file: " + why +
                    ". Nothing was written (a fault of zup-pack: please report it)";
    return out;
}

#if ZUP_PACK_THREADS
// Hands the units to the workers in order and the packed files to the writer in order. A worker
// may run at most kUnitsAhead units ahead of the writer and keep kQueueDepth files waiting, so
// that what waits for the writer stays bounded.
class Scheduler {
public:
    static constexpr size_t kQueueDepth = 2;

    Scheduler(size_t units, size_t ahead) : queues_(units), ahead_(ahead) {}

    // The next unit for a worker; false when there is none or packing stopped.
    bool take_unit(size_t& unit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= queues_.size() || next_ < writer_ + ahead_; });
        if (stop_ || next_ >= queues_.size()) return false;
        unit = next_++;
        return true;
    }

    // False when packing stopped.
    bool put(size_t unit, PackedFile&& file) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || queues_[unit].size() < kQueueDepth; });
        if (stop_) return false;
        queues_[unit].push_back(std::move(file));
        changed_.notify_all();
        return true;
    }

    PackedFile take_file(size_t unit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (writer_ != unit) {
            writer_ = unit;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return !queues_[unit].empty(); });
        PackedFile file = std::move(queues_[unit].front());
        queues_[unit].pop_front();
        changed_.notify_all();
        return file;
    }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }

    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::deque<PackedFile>> queues_;
    size_t next_ = 0;
    size_t writer_ = 0;
    size_t ahead_;
    bool stop_ = false;
};

#endif

// Input held in memory, for the loader interface.
class MemoryInput : public PackInput {
public:
    explicit MemoryInput(std::vector<uint8_t>&& data) : data_(std::move(data)) {}
    bool read(uint8_t* buffer, size_t size, size_t& got) override {
        got = std::min(size, data_.size() - at_);
        if (got > 0) std::memcpy(buffer, data_.data() + at_, got);
        at_ += got;
        return true;
    }

private:
    std::vector<uint8_t> data_;
    size_t at_ = 0;
};

class MemoryOutput : public PackOutput {
public:
    explicit MemoryOutput(std::vector<std::vector<uint8_t>>& volumes) : volumes_(volumes) {}
    bool begin_volume(size_t) override {
        volumes_.emplace_back();
        return true;
    }
    bool write(const uint8_t* data, size_t size) override {
        volumes_.back().insert(volumes_.back().end(), data, data + size);
        return true;
    }
    bool end_volume() override { return true; }

private:
    std::vector<std::vector<uint8_t>>& volumes_;
};

bool valid_ppm_options(int order, int memory_mib) {
    return PpmEncoder::order_code(order) >= 0 && memory_mib >= 1 && memory_mib <= 256;
}

// Bytes of the comment as stored: the narrow form while it is plain ASCII (every code page
// reads that alike), else UTF-16LE with the sub-block's Unicode flag.
// The script as the stubs read it: plain ASCII and a text that is no UTF-8 (a script saved in
// the ANSI code page, which the Windows stubs read in it) as stored bytes, other UTF-8 as the
// format's UTF-16 comment.
ArchiveEntry comment_entry(const std::string& utf8) {
    ArchiveEntry e;
    e.name = "CMT";
    e.file_attr = 0;
    e.method = kMethodStored;
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<uint8_t>(c) >= 0x80) ascii = false;
    if (ascii || !is_valid_utf8(utf8)) {
        e.data.assign(utf8.begin(), utf8.end());
    } else {
        const std::u16string wide = utf8_to_wide(utf8, utf8.size() + 2);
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

int pack_thread_count(const PackOptions& options) {
#if ZUP_PACK_THREADS
    if (options.threads > 0) return options.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(std::min(n, 256u));
#else
    (void)options;
    return 1;
#endif
}

bool pack_archive_stream(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                         PackOutput& output, const PackRandom& random, const PackProgress& progress,
                         PackStats& stats, std::string& error) {
    stats = PackStats();
    error.clear();
    if (options.level < 0 || options.level > 5) {
        error = "compression level must be 0 to 5";
        return false;
    }
    if (options.volume_size != 0 && options.volume_size < kMinVolumeSize) {
        error = "volumes must hold at least " + std::to_string(kMinVolumeSize) + " bytes";
        return false;
    }
    if (options.encrypt_headers && options.password.empty()) {
        error = "enciphered headers need a password";
        return false;
    }
    {
        const PpmParams& p = kPpmLevels[std::clamp(options.level, 0, 5)];
        const int order = options.ppm_order != 0 ? options.ppm_order : p.order;
        const int memory = options.ppm_memory_mib != 0 ? options.ppm_memory_mib : p.memory_mib;
        if (options.ppm != PpmMode::kOff && !valid_ppm_options(order, memory)) {
            error = "PPM order must be 2-16 or 19, 22 .. 64, memory 1-256 MiB";
            return false;
        }
    }
    ArchiveEntry comment;
    if (options.has_comment) comment = comment_entry(options.comment);

    // Text first in a solid archive with automatic PPM, so that each model runs one chain. What
    // looks like text is told by the start of a file.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<bool> text(items.size(), false);
    if (options.solid && options.ppm == PpmMode::kAuto && options.level != 0) {
        std::vector<uint8_t> start(size_t(1) << 16);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].directory) continue;
            errno = 0;
            std::unique_ptr<PackInput> input = open(items[i]);
            size_t size = 0;
            if (!input || !read_piece(*input, start, size)) {
                error = io_failure("cannot read " + items[i].source);
                return false;
            }
            text[i] = looks_like_text(start.data(), size);
        }
    }
    if (options.solid && options.level != 0) {
        // A solid stream sees 4 MiB back: files of one kind packed side by side find their
        // matches in each other. Folders come first (they carry no data, and a folder is then
        // made before anything is put in it), then the files by kind: text first when PPM is
        // automatic, then by extension, then by the whole name, so that a folder's files of one
        // kind stay together. (By their own name before the folder, which puts the licences of
        // all packages side by side, was 0.3% larger on the tree corpus: the headers of one
        // folder resemble each other more.)
        std::vector<std::string> extension(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string& name = items[i].name;
            const size_t slash = name.rfind('\\');
            const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot > leaf) extension[i] = name.substr(dot + 1);
            for (char& c : extension[i])
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (items[a].directory != items[b].directory) return items[a].directory;
            if (items[a].directory) return false;
            if (text[a] != text[b]) return bool(text[a]);
            const int by_extension = extension[a].compare(extension[b]);
            if (by_extension != 0) return by_extension < 0;
            return items[a].name < items[b].name;
        });
        keep_copies_together(order, items, open);
    }

    // Units: each file alone, or in a solid archive the runs of files one compressor packs as
    // one stream. Only a change of method starts a new stream there: splitting a stream would
    // cost its ratio, and where it is split must not depend on the number of threads.
    std::vector<Unit> units;
    std::vector<size_t> unit_of(items.size(), 0);
    uint64_t input_bytes = 0;
    for (size_t index : order) {
        if (items[index].directory) continue;
        input_bytes += items[index].size;
        const bool use_ppm = options.ppm == PpmMode::kOn || (options.ppm == PpmMode::kAuto && text[index]);
        if (!options.solid || options.level == 0 || units.empty() || units.back().ppm != use_ppm) {
            units.emplace_back();
            units.back().ppm = use_ppm;
        }
        units.back().files.push_back(index);
        unit_of[index] = units.size() - 1;
    }

    // Salts are drawn here in archive order, so that the archive does not depend on which
    // thread packs what: first the headers' salt, then one per file.
    BlockSink sink(options, random);
    std::vector<std::optional<std::array<uint8_t, kFileSaltSize>>> salts(items.size());
    if (!options.password.empty()) {
        for (size_t index : order) {
            if (items[index].directory) continue;
            std::array<uint8_t, kFileSaltSize> salt{};
            random(salt.data(), salt.size());
            salts[index] = salt;
        }
    }

    const size_t threads = std::max<size_t>(1, std::min<size_t>(size_t(pack_thread_count(options)), units.size()));
    // One thread: the writer packs each file itself when it comes to it.
    Compressor own(options);
    size_t own_unit = units.size();
    const std::function<bool()> never = [] { return false; };
    std::function<PackedFile(size_t)> next_file = [&](size_t index) {
        if (unit_of[index] != own_unit) {
            own_unit = unit_of[index];
            own.new_chain();
        }
        return pack_one(items[index], options, open, own, salts[index], never);
    };
#if ZUP_PACK_THREADS
    Scheduler scheduler(units.size(), 2 * threads);
    std::vector<std::thread> workers;
    if (threads > 1) {
        for (size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                Compressor compressor(options);
                const std::function<bool()> cancelled = [&] { return scheduler.stopped(); };
                size_t unit = 0;
                while (scheduler.take_unit(unit)) {
                    compressor.new_chain();
                    for (size_t index : units[unit].files) {
                        PackedFile file = pack_one(items[index], options, open, compressor, salts[index], cancelled);
                        const bool failed = !file.error.empty();
                        if (!scheduler.put(unit, std::move(file)) || failed) return;
                    }
                }
            });
        }
        next_file = [&](size_t index) { return scheduler.take_file(unit_of[index]); };
    }
#else
    (void)threads;
#endif

    VolumeWriter volumes(options, sink, output);
    bool ok = !options.has_comment || volumes.add_comment(comment);
    uint64_t done = 0;
    for (size_t n = 0; ok && n < order.size(); ++n) {
        const PackItem& item = items[order[n]];
        if (item.directory) {
            ArchiveEntry e = file_entry(item);
            e.file_attr = item.unix_mode != 0 ? item.unix_mode : kAttrDirectory | (item.attributes & kAttrReadOnly);
            e.extra_flags = kFileDirectoryMask;
            e.file_crc = 0;
            e.unp_size = 0;
            e.method = kMethodStored;
            ok = volumes.add(e, nullptr);
            ++stats.folders;
            continue;
        }
        PackedFile file = next_file(order[n]);
        if (!file.error.empty()) {
            error = file.error;
            ok = false;
            break;
        }
        ok = volumes.add(file.entry, file.data.get());
        stats.unpacked += file.entry.unp_size.value_or(0);
        stats.packed += file.data->size();
        ++stats.files;
        if (file.ppm) ++stats.ppm_files;
        if (file.filtered) ++stats.filtered_files;
        done += file.entry.unp_size.value_or(0);
        if (progress) progress(done, std::max(done, input_bytes));
    }
    if (ok) ok = volumes.finish();
    if (!ok && error.empty())
        error = volumes.read_failed_ ? "cannot read back a temporary file" : "cannot write the archive";
#if ZUP_PACK_THREADS
    scheduler.stop();
    for (std::thread& worker : workers) worker.join();
#endif
    return ok;
}

bool pack_archive(const std::vector<PackItem>& items, const PackOptions& options, const PackLoader& load,
                  const PackRandom& random, const PackProgress& progress, PackResult& result) {
    result = PackResult();
#if ZUP_PACK_THREADS
    // The loader was written for one caller at a time.
    std::mutex load_lock;
#endif
    const PackOpener open = [&](const PackItem& item) -> std::unique_ptr<PackInput> {
        std::vector<uint8_t> data;
        {
#if ZUP_PACK_THREADS
            std::lock_guard<std::mutex> lock(load_lock);
#endif
            if (!load(item, data)) return nullptr;
        }
        return std::make_unique<MemoryInput>(std::move(data));
    };
    MemoryOutput output(result.volumes);
    if (!pack_archive_stream(items, options, open, output, random, progress, result.stats, result.error)) {
        result.volumes.clear();
        return false;
    }
    return true;
}

}  // namespace zup
