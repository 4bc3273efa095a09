#include "extract/extractor.h"

#include "archive/archive_reader.h"
#include "base/secure_wipe.h"
#include "codec/lz/lz_decoder.h"
#include "extract/comment.h"
#include "extract/extract.h"
#include "extract/ntfs.h"
#include "extract/output_file.h"
#include "extract/volume.h"
#include "platform/fs.h"
#include "support/charset.h"
#include "support/disk_file.h"
#include "support/errors.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

// Texts the code asks for that the string table does not hold: they show nothing.
constexpr int kTextNothingExtracted = 835;
constexpr int kTextInvalidName = 1110;
constexpr int kTextOutputIsDevice = 1030;

constexpr size_t kMaxName = 1024;

// Stored, or packed in the one format this decoder reads.
bool known_method(const FileBlock& block) {
    return block.unp_ver == kUnpackVersion || block.unp_ver == kUnpackVersionAlso || block.method == kMethodStored;
}
constexpr uint64_t kPresizeFrom = uint64_t(1) << 20;

bool has_zup_extension(const std::string& name) { return has_extension(name, "zup"); }

}  // namespace

// The decoder is tied to this one pipe, and its window is set up once here, then used for each
// entry; the per-entry values of the pipe are set in process_file and decodes_whole.
Extractor::Extractor(ExtractOptions& options) : options_(options), decoder_(std::make_unique<LzDecoder>(&pipe_)) {
    pipe_.reset();
    decoder_->setup_window();
}

Extractor::~Extractor() = default;

namespace {

// The destination as the run's output root, from when it exists until the run ends.
void hold_output_root(const ExtractOptions& options) {
    if (!options.dest_path.empty() || !options.dest_path_wide.empty())
        platform::set_output_root(options.dest_path, options.dest_path_wide, !options.dest_path_in_names);
}

class OutputRootRelease {
public:
    OutputRootRelease() = default;
    ~OutputRootRelease() { platform::set_output_root({}, {}, false); }
    OutputRootRelease(const OutputRootRelease&) = delete;
    OutputRootRelease& operator=(const OutputRootRelease&) = delete;
};

}  // namespace

void Extractor::extract_all() {
    const OutputRootRelease root;
    if (options_.make_dest == nullptr) hold_output_root(options_);
    password_refused_ = false;
    for (const auto& [name, wide] : options_.archive_names) {
        arc_name_ = name;
        arc_name_wide_ = wide;
        extract_one_archive(name, wide);
    }
    // A refused password or a cancelled run leaves the code to the end of the run, which
    // records the user break; a warning here would hide it.
    const Frontend* ui = frontend();
    const bool cancelled = ui != nullptr && !ui->running();
    if (files_done_ == 0 && !password_refused_ && !cancelled && !unknown_format_) {
        report_error(kTextNothingExtracted, arc_name_);
        set_exit_code(kExitWarning);
    }
}

bool Extractor::extract_one_archive(const std::string& name, const std::u16string& wide_name) {
    ArchiveReader reader(&options_);
    if (!reader.open_or_report(name, wide_name)) {
        set_exit_code(kExitOpen);
        return false;
    }
    if (!reader.is_archive(true)) {
        if (options_.report_unknown_format && reader.is_open()) {
            report_error(kTextUnknownFormat);
            set_exit_code(kExitFatal);
            unknown_format_ = true;
        } else if (has_zup_extension(name)) {
            set_exit_code(kExitWarning);
        }
        return false;
    }
    if (!reader.is_open()) return false;
    if (options_.make_dest != nullptr && !dest_made_) {
        dest_made_ = true;
        options_.make_dest(options_);
        hold_output_root(options_);
    }
    pipe_.command = options_.command;
    pipe_.archive_length = reader.file_length();
    pipe_.set_progress.first_volume(reader);
    matched_count_ = 0;
    all_matches_exact_ = true;
    prev_extracted_ = false;
    signature_found_ = false;
    pipe_.continues_next_volume = false;
    if (options_.password != nullptr && !options_.password->empty()) file_password_ = options_.password;

    int32_t size = reader.read_header();
    while (process_entry(reader, size)) size = reader.read_header();
    return true;
}

// Gives the one-based number of the first mask that matches, or 0 for none and for names of
// kMaxName characters or more. That first mask alone decides exact: with the masks "*" and
// "a.txt", the entry a.txt gives 1 and exact stays false, although the second mask names it
// literally.
int Extractor::match_file(const std::string& name, const std::u16string& wide_name, bool& exact) const {
    exact = false;
    if (name.size() >= kMaxName || wide_name.size() >= kMaxName) return 0;
    for (size_t i = 0; i < options_.masks.size(); ++i) {
        if (match_wildcard(options_.masks[i], name, kMatchWildSubfolders)) {
            exact = compare_nocase(options_.masks[i], name) == 0;
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

bool Extractor::process_entry(ArchiveReader& reader, int32_t header_size) {
    if (header_size <= 0) {
        if (!pipe_.continues_next_volume) return false;
        if (!switch_volume(reader, nullptr, pipe_.set_progress, options_.command)) {
            set_exit_code(kExitWarning);
            return false;
        }
        signature_found_ = false;
    }
    switch (reader.header_type()) {
    case kBlockFile:
        return process_file(reader);
    case kBlockOldSignature:
    case kBlockSignature:
        signature_found_ = true;
        reader.seek_to_next();
        return true;
    case kBlockSub:
        if (reader.sub_block().name == "AV")
            signature_found_ = true;
        else if (prev_extracted_)
            apply_sub_block(options_, reader, dest_name_, dest_name_wide_);
        reader.seek_to_next();
        return true;
    case kBlockEnd:
        if ((reader.end_block().head.flags & kEndNextVolume) == 0) return false;
        if (!switch_volume(reader, nullptr, pipe_.set_progress, options_.command)) {
            set_exit_code(kExitWarning);
            return false;
        }
        signature_found_ = false;
        reader.seek(reader.cur_block_pos());
        return true;
    default:
        reader.seek_to_next();
        return true;
    }
}

// One file entry on its way through the stages of process_file.
struct Extractor::Entry {
    // The name as written (made safe), and its wide form where the entry has one.
    std::string name;
    std::u16string wide;
    bool use_wide = false;
    // The mask that matched (1-based), 0 for none; exact when it equals the name.
    int matched = 0;
    bool exact = false;
    // Unix permission bits, kept where the system has them (0: none).
    uint32_t unix_mode = 0;
    // Decoded only to carry a solid stream on to the entries after it: no file, no CRC check.
    bool skip_solid = false;
    // Decoded and checked, not written.
    bool test = false;
    // The entry's data is decoded (into the output, or for a test or the solid stream).
    bool extract = false;
    // An output file still open when the entry ends is closed and deleted by its destructor.
    DiskFile output;
};

bool Extractor::process_file(ArchiveReader& reader) {
    FileBlock& block = reader.file_block();
    prev_extracted_ = false;
    if (signature_found_) return false;
    if (matched_count_ >= options_.masks.size() && all_matches_exact_) return false;

    Entry entry;
    entry.test = options_.command == 'T';
    if (!name_entry(block, entry)) return true;
    pipe_.continues_next_volume = (block.head.flags & kFileSplitAfter) != 0;
    pipe_.volume_switch_failed = false;
    reader.seek(reader.next_block_pos() - static_cast<int64_t>(block.full_pack_size));

    if (entry.matched == 0) {
        entry.skip_solid = reader.is_solid();
        if (!reader.is_solid()) return finish_entry(reader, entry);
    }
    Frontend* ui = frontend();
    if (ui != nullptr && !ui->announce_file(entry.name, entry.skip_solid)) return false;
    if (!password_ready(reader, entry, ui)) return false;
    set_dest_names(entry);

    entry.extract = !entry.skip_solid && (block.head.flags & kFileSplitBefore) == 0;
    if (!entry.skip_solid && (block.head.flags & kFileSplitBefore) != 0 && begun_before_.empty())
        begun_before_ = entry.name;
    if (!known_method(block)) {
        report_error(kTextUnknownMethod, entry.name);
        entry.extract = false;
        set_exit_code(kExitWarning);
    }
    if (block.is_directory()) {
        make_folder(block, entry);
        return true;
    }
    if (entry.extract && !entry.test) entry.extract = open_output(block, entry);
    // A file that cannot be written is still decoded where later entries of a solid stream
    // need its bytes.
    if (!entry.extract && reader.is_solid()) {
        entry.skip_solid = true;
        entry.test = true;
        entry.extract = true;
    }
    if (!entry.extract) return finish_entry(reader, entry);

    if (!entry.skip_solid) {
        if (!entry.test && entry.output.is_device_or_pipe()) {
            report_error(kTextOutputIsDevice, dest_name_);
            report_error(kTextWriteError, dest_name_);
            fatal_error(kExitWrite);
        }
        ++files_done_;
    }
    decode_entry(reader, entry);
    const bool broken = !entry_crc_matches(reader, entry);
    if (!entry.test && !(broken && !options_.keep_broken)) {
        entry.output.set_times(&block.modification);
        const bool mode_set = entry.output.set_final_mode(block.file_attr, entry.unix_mode);
        entry.output.close();
        if (!mode_set) {
            set_file_attributes(dest_name_, dest_name_wide_, block.file_attr);
            if (entry.unix_mode != 0) platform::set_unix_mode(dest_name_, dest_name_wide_, entry.unix_mode);
        }
        prev_extracted_ = true;
    }
    return finish_entry(reader, entry);
}

bool Extractor::name_entry(FileBlock& block, Entry& entry) {
    entry.name = oem_to_ansi(block.name);
    entry.matched = match_file(entry.name, block.wide_name, entry.exact);
    if (entry.matched != 0 && !entry.exact) all_matches_exact_ = false;

    entry.use_wide = (block.head.flags & kFileUnicodeName) != 0;
    if (entry.use_wide) {
        make_safe_path_w(block.wide_name, &entry.wide);
        std::string converted;
        if (wide_to_ansi(entry.wide, converted) && is_valid_name(converted)) entry.name = converted;
    }
    {
        std::string safe;
        make_safe_path(entry.name, &safe);
        entry.name = safe;
    }
    platform::make_entry_name_writable(entry.name, entry.wide);

    if (block.host_os <= kHostLastDosLike && (block.file_attr & kAttrVolumeLabel) != 0) return false;
    if ((block.head.flags & kFileVersion) != 0 && !entry.exact) entry.matched = 0;
    entry.unix_mode = block.host_os == kHostUnix /* st_mode */ ? block.file_attr & 07777 : 0;
    if (unix_like_host(block.host_os)) block.file_attr = block.is_directory() ? kAttrDirectory : kAttrArchive;
    return true;
}

bool Extractor::password_ready(ArchiveReader& reader, const Entry& entry, Frontend* ui) {
    const FileBlock& block = reader.file_block();
    if ((block.head.flags & kFileEncrypted) == 0) return true;
    if (file_password_ == nullptr || file_password_->empty()) {
        file_password_ = ui != nullptr ? ui->ask_password(entry.name) : nullptr;
        if (file_password_ == nullptr) {
            // Counted as two errors of the run, shown as one line.
            count_error();
            add_error(format_text(kTextWrongPassword, entry.name));
            password_refused_ = true;
            return false;
        }
    }
    // Only an entry of its own (no solid state before it, not split over volumes) can be decoded
    // twice: the check, then the extraction.
    if (!password_confirmed_ && ui != nullptr && ui->checks_password_first() && !entry.skip_solid &&
        !block.is_directory() && (block.head.flags & (kFileSolid | kFileSplitBefore | kFileSplitAfter)) == 0 &&
        known_method(block))
        return confirm_password(reader, entry.name,
                                reader.next_block_pos() - static_cast<int64_t>(block.full_pack_size));
    return true;
}

void Extractor::set_dest_names(const Entry& entry) {
    const bool prefixed = options_.dest_path_in_names;
    dest_name_ = prefixed ? options_.dest_path + entry.name : entry.name;
    if (entry.use_wide) {
        std::u16string prefix = prefixed ? options_.dest_path_wide : std::u16string();
        if (prefix.empty() && prefixed) ansi_to_wide(options_.dest_path, prefix);
        dest_name_wide_ = prefix + entry.wide;
    } else {
        dest_name_wide_.clear();
    }
}

void Extractor::make_folder(const FileBlock& block, const Entry& entry) {
    if (!entry.extract || entry.skip_solid || entry.test) {
        if (entry.extract && entry.test) ++files_done_;
        return;
    }
    ++files_done_;
    if (make_directory_entry(dest_name_, dest_name_wide_, block.file_attr, block.modification,
                             options_.overwrite_mode, entry.unix_mode != 0 ? entry.unix_mode : 0777)) {
        if (entry.unix_mode != 0) platform::set_unix_mode(dest_name_, dest_name_wide_, entry.unix_mode);
        prev_extracted_ = true;
    }
}

bool Extractor::open_output(const FileBlock& block, Entry& entry) {
    bool declined = false;
    // Packed on Unix: the file has its own bits (never wider than 0777) while it is written.
    if (create_output(&entry.output, dest_name_, dest_name_wide_, block.file_time,
                      static_cast<int64_t>(block.full_unp_size), declined, options_.overwrite_mode,
                      entry.unix_mode != 0 ? entry.unix_mode & 0777 : 0666))
        return true;
    if (declined) return false;
    report_error(kTextCannotCreate, dest_name_);
    set_exit_code(kExitCreate);
    if (is_valid_name(dest_name_)) return false;
    // A name this system cannot hold: once more under a fixed name, narrow only.
    report_error(kTextInvalidName, dest_name_);
    fix_invalid_name(dest_name_, true);
    create_path(dest_name_, {}, true);
    std::u16string none;
    bool declined_again = false;
    if (create_output(&entry.output, dest_name_, none, block.file_time, static_cast<int64_t>(block.full_unp_size),
                      declined_again, options_.overwrite_mode))
        return true;
    report_error(kTextCannotCreate, dest_name_);
    return false;
}

void Extractor::decode_entry(ArchiveReader& reader, Entry& entry) {
    const FileBlock& block = reader.file_block();
    pipe_.packed_read = 0;
    pipe_.unpacked_written = 0;
    pipe_.unpacked_crc = 0xFFFFFFFF;
    pipe_.packed_crc = 0xFFFFFFFF;
    pipe_.set_encryption((block.head.flags & kFileEncrypted) != 0 ? block.unp_ver : 0, file_password_,
                         block.unp_ver >= 36, (block.head.flags & kFileSalt) != 0 ? block.salt.data() : nullptr);
    pipe_.remaining_packed = static_cast<int64_t>(block.full_pack_size);
    pipe_.service_header = nullptr;
    pipe_.set_files(&reader, &entry.output);
    pipe_.test = entry.test;
    pipe_.skip_crc = entry.skip_solid;

    const uint64_t packed = block.full_pack_size, unpacked = block.full_unp_size;
    // Setting the size first keeps a large file in one piece on disk; a small one gains
    // nothing from it but four more calls into the system.
    if (!entry.test && unpacked >= kPresizeFrom && !reader.broken_header() && packed * 2048 > unpacked &&
        (unpacked < 100000000 || static_cast<uint64_t>(pipe_.archive_length) > packed))
        entry.output.truncate_at(static_cast<int64_t>(unpacked));

    if ((block.head.flags & kFileSplitBefore) == 0) {
        if (block.method == kMethodStored) {
            pipe_.copy_stored(static_cast<int64_t>(unpacked));
        } else {
            decoder_->set_dest_size(static_cast<int64_t>(unpacked));
            decoder_->run(block.unp_ver, (block.head.flags & kFileSolid) != 0);
        }
    }
}

bool Extractor::entry_crc_matches(ArchiveReader& reader, const Entry& entry) {
    // The volume switch may have moved the reader to a continuation block.
    FileBlock& now = reader.file_block();
    if (reader.is_open()) reader.seek_to_next();
    if (entry.skip_solid || ~pipe_.unpacked_crc == now.file_crc) return true;
    report_error((now.head.flags & kFileEncrypted) != 0 ? kTextCrcFailedEncrypted : kTextCrcFailed, entry.name);
    set_exit_code(kExitCrc);
    return false;
}

bool Extractor::finish_entry(ArchiveReader& reader, const Entry& entry) {
    if (entry.matched != 0) ++matched_count_;
    if (pipe_.volume_switch_failed || !reader.is_open()) return false;
    if (entry.extract) return true;
    if (!reader.is_solid()) {
        reader.seek_to_next();
        return true;
    }
    return entry.skip_solid;
}

// Decodes the entry as a test, so nothing is written, and compares the CRC. The reader is put back
// to data_pos afterwards, because process_file decodes the same bytes again from there. The
// decoder is run as non-solid, which fits only entries that do not depend on earlier data; the
// caller selects those.
bool Extractor::decodes_whole(ArchiveReader& reader, int64_t data_pos) {
    FileBlock& block = reader.file_block();
    reader.seek(data_pos);
    DiskFile none;
    pipe_.packed_read = 0;
    pipe_.unpacked_written = 0;
    pipe_.unpacked_crc = 0xFFFFFFFF;
    pipe_.packed_crc = 0xFFFFFFFF;
    pipe_.set_encryption(block.unp_ver, file_password_, block.unp_ver >= 36,
                         (block.head.flags & kFileSalt) != 0 ? block.salt.data() : nullptr);
    pipe_.remaining_packed = static_cast<int64_t>(block.full_pack_size);
    pipe_.service_header = nullptr;
    pipe_.set_files(&reader, &none);
    pipe_.test = true;
    pipe_.skip_crc = false;
    if (block.method == kMethodStored) {
        pipe_.copy_stored(static_cast<int64_t>(block.full_unp_size));
    } else {
        decoder_->set_dest_size(static_cast<int64_t>(block.full_unp_size));
        decoder_->run(block.unp_ver, false);
    }
    const bool whole = ~pipe_.unpacked_crc == block.file_crc;
    reader.seek(data_pos);
    return whole;
}

bool Extractor::confirm_password(ArchiveReader& reader, const std::string& name, int64_t data_pos) {
    Frontend* ui = frontend();
    for (;;) {
        if (decodes_whole(reader, data_pos)) {
            password_confirmed_ = true;
            return true;
        }
        if (!ui->running()) return false;
        file_password_ = nullptr;
        // The front end says so and wipes the run's password; false once the tries are used up
        // (a wrong password: damaged data), or when the question is cancelled.
        if (!ui->retry_password(name)) {
            password_refused_ = true;
            set_exit_code(kExitCrc);
            count_error();
            return false;
        }
        file_password_ = ui->ask_password(name);
        if (file_password_ == nullptr) {
            password_refused_ = true;
            count_error();
            add_error(format_text(kTextWrongPassword, name));
            return false;
        }
    }
}

unsigned test_archive(const std::string& archive_path) {
    reset_exit_code();
    ExtractOptions options;
    options.keep_alive = check_cancel_and_pump;
    options.command = 'T';
    options.masks.push_back("*");
    options.archive_names.emplace_back(archive_path, std::u16string());
    Extractor extractor(options);
    extractor.extract_all();
    return extractor.files_done();
}

void extract_archive(const std::string& archive_path, const std::string& destination) {
    reset_exit_code();
    // A setup script that failed its checks at start-up was not carried out as written.
    if (archive_comment_damaged()) {
        report_error(kTextCommentCorrupt);
        set_exit_code(kExitCrc);
    }
    ExtractOptions options;
    options.keep_alive = check_cancel_and_pump;
    options.command = 'X';
    options.masks.push_back("*");
    options.archive_names.emplace_back(archive_path, std::u16string());
    options.restore_security = true;
    // The names stay the stored ones (the run stands in the destination), resolved beneath it
    // (which needs no separator at the end).
    options.dest_path = destination;
    options.dest_path_in_names = false;
    Extractor extractor(options);
    extractor.extract_all();
}

}  // namespace zup
