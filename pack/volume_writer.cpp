#include "pack/volume_writer.h"

#include <algorithm>

#include "base/crc32.h"

namespace zup {

namespace {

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

}  // namespace

bool VolumeWriter::add(const ArchiveEntry& base, Spool* data) {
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

bool VolumeWriter::add_comment(const ArchiveEntry& entry) {
    if (!started_ && !start_volume()) return false;
    std::vector<uint8_t> block;
    sink_.put(block, header_bytes(entry, kBlockSub));  // the writer adds entry.data
    return write(block.data(), block.size());
}

bool VolumeWriter::finish() {
    if (!started_ && !start_volume()) return false;
    return end_volume(false);
}

bool VolumeWriter::write(const uint8_t* data, size_t size) {
    written_ += size;
    return output_.write(data, size);
}

bool VolumeWriter::copy(Spool& data, uint64_t offset, uint64_t count, uint32_t* crc, bool to_volume) {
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

bool VolumeWriter::start_volume() {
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
    if (options_.encrypt_headers && options_.has_password()) flags |= kMainEncryptedHeaders;
    w.main_block(flags);
    started_ = true;
    return write(w.bytes().data(), w.bytes().size());
}

bool VolumeWriter::end_volume(bool more) {
    ArchiveWriter w;
    const uint16_t number = uint16_t(volumes_);
    w.end_block(uint16_t((more ? kEndNextVolume : 0) | (options_.volume_size != 0 ? kEndVolumeNumber : 0)), 0, number);
    std::vector<uint8_t> block;
    sink_.put(block, w.bytes());
    if (!write(block.data(), block.size())) return false;
    ++volumes_;
    return output_.end_volume();
}

}  // namespace zup
