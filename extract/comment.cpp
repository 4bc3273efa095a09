#include "extract/comment.h"

#include "platform/codepage.h"

#include "archive/archive_reader.h"
#include "archive/extract_options.h"
#include "codec/lz/lz_decoder.h"
#include "extract/data_pipe.h"
#include "support/charset.h"
#include "support/disk_file.h"
#include "support/errors.h"
#include "support/frontend.h"

namespace zup {

namespace {
// Texts the code asks for that the string table does not hold: they show nothing.
constexpr int kTextSubHeaderCorrupt = 1135;
constexpr int kTextSubUnknownMethod = 1136;
constexpr int kTextSubCrcFailed = 1137;

// Damage found while the comment was read at start-up.
bool g_comment_damaged = false;
// The file opened as an archive at start-up.
bool g_archive_found = false;
}  // namespace

bool archive_comment_damaged() { return g_comment_damaged; }
bool archive_found_at_start() { return g_archive_found; }

static void read_comment_at_start(const std::string& archive_path, std::string& text);

void read_archive_comment(const std::string& archive_path, std::string& text) {
    text.clear();
    reset_exit_code();
    g_comment_damaged = false;
    g_archive_found = false;
    read_comment_at_start(archive_path, text);
    // The setup script may be lost: the extraction run, which starts its exit code afresh,
    // must not end as a success.
    if (exit_code() == kExitCrc) g_comment_damaged = true;
}

static void read_comment_at_start(const std::string& archive_path, std::string& text) {
    ExtractOptions options;
    ArchiveReader reader(&options);
    if (!reader.open_or_report(archive_path)) return;
    if (!reader.is_archive(false)) {
        report_error(kTextUnknownFormat);
        // The extraction run reads past a main block that fails its check.
        g_archive_found = reader.main_block_damaged();
        reader.close();
        return;
    }
    g_archive_found = true;
    std::vector<uint8_t> buffer;
    if (get_comment(reader, buffer)) text.assign(buffer.begin(), buffer.end());
}

bool get_comment(ArchiveReader& reader, std::vector<uint8_t>& buffer) {
    // A wrong password for enciphered headers has closed the archive already.
    if (!reader.has_comment() || !reader.is_open()) return false;
    PositionGuard guard(reader);
    if ((reader.main_block().head.flags & kMainComment) != 0) {
        // Old-style comments inside the main block are not unpacked.
        reader.seek(reader.sfx_offset() + 20);
        reader.read_header();
    } else {
        reader.seek(reader.sfx_offset() + 7 + reader.main_block().head.head_size);
        if (reader.search_sub_block("CMT") > 0) read_comment_data(reader, buffer);
    }
    return !buffer.empty();
}

size_t read_comment_data(ArchiveReader& reader, std::vector<uint8_t>& buffer) {
    const bool unicode = (reader.sub_block().file_attr & 0x01) != 0;
    if (!unpack_sub_data(reader, &buffer, nullptr)) return 0;
    if (unicode) {
        const size_t count = buffer.size() / 2;
        const std::u16string wide = le_bytes_to_wide(buffer, count);
        std::string ansi;
        wide_to_ansi(wide, ansi, count * 4);
        buffer.assign(ansi.begin(), ansi.end());
    } else {
        // Scripts are UTF-8; one that is not was written in the system's ANSI code page.
        const std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        if (!is_valid_utf8(text)) {
            const std::string converted = platform::system_ansi_to_utf8(text);
            buffer.assign(converted.begin(), converted.end());
        }
    }
    return buffer.size();
}

bool unpack_sub_data(ArchiveReader& reader, std::vector<uint8_t>* buffer, DiskFile* output) {
    SubBlock& sub = reader.sub_block();
    if (reader.computed_head_crc() != sub.head.head_crc) {
        report_error(kTextSubHeaderCorrupt);
        set_exit_code(kExitCrc);
        return false;
    }
    if (sub.method < 0x30 || sub.method > 0x35 || sub.unp_ver > 36) {
        report_error(kTextSubUnknownMethod);
        return false;
    }
    if (sub.pack_size == 0 && (sub.head.flags & kFileSplitAfter) == 0) return true;

    // Enciphered data needs the password the header reader was given; there is no question
    // here. Checked before the buffer is sized, so that no comment of zeros is left behind.
    const bool enciphered = (sub.head.flags & kFileEncrypted) != 0;
    const ExtractOptions* options = reader.options();
    if (enciphered && (options == nullptr || options->password == nullptr || options->password->empty())) return false;

    DataPipe pipe;
    pipe.reset();
    LzDecoder decoder(&pipe);
    decoder.setup_window();
    if (output == nullptr && buffer != nullptr) {
        // A script is read in lines and blocks far below this; a larger declared size is damage
        // (and must not decide how much memory is taken).
        if (sub.unp_size > kMaxSubDataInMemory) {
            report_error(kTextSubHeaderCorrupt);
            set_exit_code(kExitCrc);
            return false;
        }
        buffer->clear();
        pipe.set_growing_output(buffer, static_cast<size_t>(sub.unp_size));
    }
    if (enciphered) {
        pipe.set_encryption(sub.unp_ver, options->password, sub.unp_ver >= 36,
                            (sub.head.flags & kFileSalt) != 0 ? sub.salt.data() : nullptr);
    }
    pipe.remaining_packed = sub.pack_size;
    pipe.progress_on = false;
    pipe.set_files(&reader, output);
    pipe.continues_next_volume = (sub.head.flags & kFileSplitAfter) != 0;
    pipe.service_header = &sub;
    decoder.set_dest_size(sub.unp_size);
    if (sub.method == 0x30)
        pipe.copy_stored(sub.unp_size);
    else
        decoder.run(sub.unp_ver, false);
    const bool short_data = buffer != nullptr && output == nullptr && buffer->size() != sub.unp_size;
    if (~pipe.unpacked_crc != sub.file_crc || short_data) {
        report_error(kTextSubCrcFailed, sub.name);
        set_exit_code(kExitCrc);
        if (buffer != nullptr) buffer->clear();
        return false;
    }
    return true;
}

}  // namespace zup
