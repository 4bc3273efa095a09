#include "extract/volume.h"

#include "archive/archive_reader.h"
#include "extract/data_pipe.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/frontend.h"
#include "platform/fs.h"
#include "support/path.h"

namespace zup {

namespace {

// Narrow name of an entry for messages.
std::string entry_name(const FileBlock& block) {
    return oem_to_ansi(block.name);
}

// A set walked this far is taken as ending there: the names would run on for ever.
constexpr size_t kMostVolumesCounted = 100000;

bool file_length_of(const std::string& name, uint64_t& length) {
    platform::DirEntry entry;
    const platform::FindHandle found = platform::find_first(name, {}, entry);
    if (found == platform::kInvalidFind) return false;
    platform::find_close(found);
    length = entry.size;
    return (entry.attributes & kAttributeDirectory) == 0;
}

bool old_numbering_of(ArchiveReader& reader) { return (reader.main_block().head.flags & kMainNewNumbering) == 0; }

// The volumes that follow name on disk as far as each is found, with their bytes: the names
// the volume switch tries first (the set's own numbering, then the old one).
void volumes_after(const std::string& name, bool old_numbering, uint64_t& bytes, size_t& count) {
    bytes = 0;
    count = 0;
    std::string current = name;
    while (count < kMostVolumesCounted) {
        std::string next = current;
        next_volume_name(next, old_numbering);
        uint64_t length = 0;
        if (!file_length_of(next, length)) {
            next = current;
            next_volume_name(next, true);
            if (!file_length_of(next, length)) break;
        }
        if (next == current) break;
        bytes += length;
        ++count;
        current = next;
    }
}

}  // namespace

void SetProgress::first_volume(ArchiveReader& reader) {
    before_ = 0;
    count_from(reader, true);
}

void SetProgress::next_volume(ArchiveReader& reader, bool in_place) {
    before_ += length_ - start_;
    // Where the last look found it: it is counted already, and so are those after it.
    count_from(reader, !in_place || found_ == 0);
}

void SetProgress::count_from(ArchiveReader& reader, bool walk) {
    const int64_t length = reader.file_length();
    length_ = length > 0 ? static_cast<uint64_t>(length) : 0;
    start_ = reader.sfx_offset() < length_ ? reader.sfx_offset() : length_;
    if (walk) {
        after_ = 0;
        found_ = 0;
        if ((reader.main_block().head.flags & kMainVolume) != 0)
            volumes_after(reader.name(), old_numbering_of(reader), after_, found_);
    } else {
        after_ -= after_ < length_ ? after_ : length_;
        --found_;
    }
    total_ = before_ + (length_ - start_) + after_;
}

uint64_t SetProgress::done(int64_t position) const {
    const uint64_t at = position > 0 ? static_cast<uint64_t>(position) : 0;
    const uint64_t in_volume = at > start_ ? (at < length_ ? at : length_) - start_ : 0;
    const uint64_t done = before_ + in_volume;
    return done < total_ ? done : total_;
}

bool switch_volume(ArchiveReader& reader, DataPipe* pipe, SetProgress& progress, char) {
    const bool sub = reader.header_type() == kBlockSub;
    FileBlock& entry = sub ? reader.sub_block() : reader.file_block();
    const uint8_t entry_type = reader.header_type();
    const bool split = (entry_type == kBlockFile || entry_type == kBlockSub) && (entry.head.flags & kFileSplitAfter) != 0;

    if (pipe != nullptr && split && entry.unp_ver >= 20 && entry.file_crc != 0xFFFFFFFF &&
        ~pipe->packed_crc != entry.file_crc)
        report_error(kTextPackedCrcFailed, entry_name(entry));

    const int64_t position = reader.tell();
    const std::string previous = reader.name();
    const std::u16string previous_wide = reader.wide_name();
    reader.close();

    const bool old_numbering = old_numbering_of(reader);
    std::string next = previous;
    next_volume_name(next, old_numbering);

    bool opened = reader.open(next);
    bool in_place = opened;
    if (!opened) {
        std::string alternative = previous;
        next_volume_name(alternative, true);
        if (alternative != next && reader.open(alternative)) {
            next = alternative;
            opened = in_place = true;
        }
    }
    while (!opened) {
        Frontend* ui = frontend();
        if (ui == nullptr || !ui->ask_next_volume(next)) break;
        opened = reader.open(next);
    }
    if (!opened) {
        report_error(kTextVolumeAbsent);
        reader.open(previous, previous_wide);
        reader.seek(position);
        return false;
    }

    if (!reader.is_archive(true)) {
        report_error(kTextUnknownFormat);
        fatal_error(kExitFatal);
    }
    add_message(kTextExtractingFrom, next.substr(name_part(next)));
    progress.next_volume(reader, in_place);

    if (split)
        reader.search_block(entry_type);
    else
        reader.read_header();

    if (reader.header_type() == kBlockFile) {
        FileBlock& block = reader.file_block();
        if (unix_like_host(block.host_os)) block.file_attr = block.is_directory() ? kAttrDirectory : kAttrArchive;
        reader.seek(reader.next_block_pos() - static_cast<int64_t>(block.full_pack_size));
    }
    if (pipe != nullptr) {
        const FileBlock& now = reader.header_type() == kBlockSub ? reader.sub_block() : reader.file_block();
        pipe->continues_next_volume = (now.head.flags & kFileSplitAfter) != 0;
        pipe->remaining_packed = static_cast<int64_t>(now.full_pack_size);
        pipe->archive_length = reader.file_length();
        pipe->packed_read = 0;
        pipe->packed_crc = 0xFFFFFFFF;
    }
    return true;
}

}  // namespace zup
