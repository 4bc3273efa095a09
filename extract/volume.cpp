#include "extract/volume.h"

#include "archive/archive_reader.h"
#include "extract/data_pipe.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/frontend.h"
#include "support/find.h"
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
    FindData found;
    if (!find_file(name, {}, found) || found.is_dir) return false;
    length = found.size;
    return true;
}

bool old_numbering_of(ArchiveReader& reader) { return (reader.main_block().head.flags & kMainNewNumbering) == 0; }

}  // namespace

std::vector<std::pair<std::string, uint64_t>> volumes_after(const std::string& name, bool old_numbering) {
    std::vector<std::pair<std::string, uint64_t>> found;
    std::string current = name;
    while (found.size() < kMostVolumesCounted) {
        std::string next = current;
        next_volume_name(next, old_numbering);
        uint64_t length = 0;
        if (!file_length_of(next, length)) {
            next = current;
            next_volume_name(next, true);
            if (!file_length_of(next, length)) break;
        }
        if (next == current) break;
        found.emplace_back(next, length);
        current = next;
    }
    return found;
}

void SetProgress::first_volume(ArchiveReader& reader) {
    before_ = 0;
    found_.clear();
    found_next_ = 0;
    count_from(reader, false);
}

void SetProgress::next_volume(ArchiveReader& reader) {
    before_ += length_ - start_;
    // Opened where the walk found it: the volumes after it are known already.
    const bool found_before = found_next_ < found_.size() && found_[found_next_].first == reader.name();
    if (found_before) ++found_next_;
    count_from(reader, found_before);
}

void SetProgress::count_from(ArchiveReader& reader, bool found_before) {
    const int64_t length = reader.file_length();
    length_ = length > 0 ? static_cast<uint64_t>(length) : 0;
    start_ = reader.sfx_offset() < length_ ? reader.sfx_offset() : length_;
    if (!found_before) {
        found_ = (reader.main_block().head.flags & kMainVolume) != 0
                     ? volumes_after(reader.name(), old_numbering_of(reader))
                     : std::vector<std::pair<std::string, uint64_t>>();
        found_next_ = 0;
    }
    total_ = before_ + (length_ - start_);
    for (size_t i = found_next_; i < found_.size(); ++i) total_ += found_[i].second;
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
    if (!opened) {
        std::string alternative = previous;
        next_volume_name(alternative, true);
        if (alternative != next && reader.open(alternative)) {
            next = alternative;
            opened = true;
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
    progress.next_volume(reader);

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
