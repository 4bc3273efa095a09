// One extraction run: walks every block of an archive (and its volumes) and decides for each
// file entry whether it is extracted, skipped, or only decoded to keep a solid stream's state.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "archive/extract_options.h"
#include "extract/data_pipe.h"

namespace zup {

class ArchiveReader;
class Frontend;
class LzDecoder;
struct FileBlock;

class Extractor {
public:
    explicit Extractor(ExtractOptions& options);
    ~Extractor();
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // Every archive of the options.
    void extract_all();
    // One archive with its volumes; false when it could not be read at all.
    bool extract_one_archive(const std::string& name, const std::u16string& wide_name);

    uint32_t files_done() const { return files_done_; }
    // The first wanted entry passed over because its data begins in a volume before the one the
    // run started from (empty when none).
    const std::string& begun_before() const { return begun_before_; }

private:
    bool process_entry(ArchiveReader& reader, int32_t header_size);
    struct Entry;
    // The stages of one file entry, in order: its names and whether a mask takes it; the
    // password it needs (confirmed first where the front end wants that); the output names; a
    // folder made, or the output file opened; the data decoded; the CRC checked and the file
    // closed; then finish_entry counts the mask and tells whether the walk goes on (a folder, a
    // volume label and an entry the user refused end without it).
    bool process_file(ArchiveReader& reader);
    // False for a volume label (not extracted, not counted).
    bool name_entry(FileBlock& block, Entry& entry);
    bool password_ready(ArchiveReader& reader, const Entry& entry, Frontend* ui);
    void set_dest_names(const Entry& entry);
    void make_folder(const FileBlock& block, const Entry& entry);
    // True when the file is open for writing; false when it is not written (declined or failed).
    bool open_output(const FileBlock& block, Entry& entry);
    void decode_entry(ArchiveReader& reader, Entry& entry);
    bool entry_crc_matches(ArchiveReader& reader, const Entry& entry);
    // Whether the walk goes on after the entry.
    bool finish_entry(ArchiveReader& reader, const Entry& entry);
    // The mask that matches name (1-based), 0 for none; exact tells whether it equals the name.
    int match_file(const std::string& name, const std::u16string& wide_name, bool& exact) const;
    // Decodes the current entry's data without writing it; true when its CRC matches.
    bool decodes_whole(ArchiveReader& reader, int64_t data_pos);
    // For a front end that checks the password before writing: the first encrypted entry is
    // decoded first, and a wrong password is asked again while the front end allows; false when
    // no password was found.
    bool confirm_password(ArchiveReader& reader, const std::string& name, int64_t data_pos);

    ExtractOptions& options_;
    DataPipe pipe_;
    std::unique_ptr<LzDecoder> decoder_;
    std::string arc_name_;
    std::u16string arc_name_wide_;
    // The password of the files: the options' or the front end's (held there), null when none.
    const Secret* file_password_ = nullptr;
    std::string dest_name_;
    std::u16string dest_name_wide_;
    uint32_t files_done_ = 0;
    uint32_t matched_count_ = 0;
    bool all_matches_exact_ = true;
    bool prev_extracted_ = false;
    bool signature_found_ = false;
    bool password_refused_ = false;
    bool unknown_format_ = false;  // a file of archive_names was no archive (said so)
    bool password_confirmed_ = false;
    std::string begun_before_;
    bool dest_made_ = false;  // make_dest was called
};

}  // namespace zup
