#include "pack/pack_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "archive/block_format.h"
#include "base/crc32.h"
#include "pack/stored_names.h"
#include "support/file_time.h"

namespace zup {

namespace {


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

// The fields every file block takes from its item.
ArchiveEntry file_entry(const PackItem& item) {
    ArchiveEntry e;
    set_name(e, item.name);
    set_times(e, item.modification);
    e.unp_ver = kUnpackVersion;
    e.host_os = item.unix_mode != 0 ? kHostUnix : kHostWin32;
    e.file_attr = item.unix_mode != 0 ? item.unix_mode : kAttrArchive | (item.attributes & kAttributeReadOnly);
    return e;
}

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

}  // namespace

std::string io_failure(const std::string& what) {
    const int error_number = errno;
    return error_number != 0 ? what + ": " + std::strerror(error_number) : what;
}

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

ArchiveEntry folder_entry(const PackItem& item) {
    ArchiveEntry e = file_entry(item);
    e.file_attr = item.unix_mode != 0 ? item.unix_mode : kAttrDirectory | (item.attributes & kAttributeReadOnly);
    e.extra_flags = kFileDirectoryMask;
    e.file_crc = 0;
    e.unp_size = 0;
    e.method = kMethodStored;
    return e;
}

namespace {

// Packs (level 0: copies) the input into writer piece by piece, from the first piece, already
// read into the compressor's first buffer. The input's CRC and size come back in crc and total.
bool pack_pieces(const PackItem& item, PackInput& input, size_t size, bool compress, Compressor& compressor,
                 SpoolWriter& writer, const std::function<bool()>& cancelled, uint32_t& crc, uint64_t& total,
                 std::string& error) {
    std::vector<uint8_t>& piece = compressor.piece_buffer(0);
    std::vector<uint8_t>& next = compressor.piece_buffer(1);
    std::vector<uint8_t> packed;
    crc = 0xFFFFFFFFu;
    total = 0;
    for (;;) {
        if (cancelled()) {
            error = "cancelled";
            return false;
        }
        // A short piece is the last; a full one may be followed by more.
        size_t next_size = 0;
        errno = 0;
        if (size == kPieceSize && !read_piece(input, next, next_size)) {
            error = io_failure("cannot read " + item.source);
            return false;
        }
        const bool last = next_size == 0;
        crc = crc32_update(crc, piece.data(), size);
        total += size;
        bool ok = true;
        if (compress) {
            if (!compressor.pack(piece.data(), size, last, packed)) {
                error = "the PPM model failed on " + item.name;
                return false;
            }
            errno = 0;
            ok = writer.put(packed.data(), packed.size());
        } else {
            errno = 0;
            ok = writer.put(piece.data(), size);
        }
        if (!ok) {
            error = io_failure("cannot write a temporary file");
            return false;
        }
        if (last) break;
        piece.swap(next);
        size = next_size;
    }
    crc = ~crc;
    return true;
}

// A file that did not shrink, read once more and stored instead.
void store_instead(const PackItem& item, const PackOptions& options, const PackOpener& open, const FileSalt& salt,
                   PackedFile& out) {
    out.entry.method = kMethodStored;
    out.ppm = out.filtered = false;
    out.data = std::make_unique<Spool>();
    SpoolWriter stored(*out.data, options, salt);
    if (!store_input(open, item, stored, out.entry.unp_size.value(), out.entry.file_crc.value(), out.error)) return;
    errno = 0;
    if (!stored.finish()) out.error = io_failure("cannot write a temporary file");
}

}  // namespace

PackedFile pack_one(const PackItem& item, const PackOptions& options, const PackOpener& open, Compressor& compressor,
                    const FileSalt& salt, bool chosen_ppm, const std::function<bool()>& cancelled) {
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
                         (options.ppm == PpmMode::kAuto && looks_like_text(piece.data(), size)) ||
                         (options.ppm == PpmMode::kBudget && chosen_ppm);
    const bool compress = options.level != 0;
    if (compress) {
        e.method = uint8_t(kMethodStored + std::clamp(options.level, 1, 5));
        if (compressor.begin_file(use_ppm)) e.extra_flags |= kFileSolid;
    }
    uint32_t crc = 0;
    uint64_t total = 0;
    if (!pack_pieces(item, *input, size, compress, compressor, writer, cancelled, crc, total, out.error)) return out;
    input.reset();
    e.unp_size = total;
    e.file_crc = crc;
    out.ppm = compress && use_ppm;
    out.filtered = compress && !use_ppm && compressor.filtered();
    // Outside a solid chain a file that does not shrink is better stored.
    if (compress && !options.solid && writer.plain_size() >= total) {
        store_instead(item, options, open, salt, out);
        return out;
    }
    errno = 0;
    if (!writer.finish()) {
        out.error = io_failure("cannot write a temporary file");
        return out;
    }
    std::string why;
    if (compress && options.verify && !compressor.verify(*out.data, writer, total, crc, why))
        out.error = "the packed data of " + item.source + " does not decode to the file: " + why +
                    ". Nothing was written (a fault of zup-pack: please report it)";
    return out;
}

}  // namespace zup
