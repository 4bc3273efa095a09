#include "extract/volume.h"

#include "archive/archive_reader.h"
#include "extract/data_pipe.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

// Narrow name of an entry for messages.
std::string entry_name(const FileBlock& block) {
    return oem_to_ansi(block.name);
}

}  // namespace

bool switch_volume(ArchiveReader& reader, DataPipe* pipe, char) {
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

    const bool old_numbering = (reader.main_block().head.flags & kMainNewNumbering) == 0;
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
    if (Frontend* ui = frontend()) ui->archive_opened(reader.sfx_offset());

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
