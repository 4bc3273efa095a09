// An open archive: finds the marker (inside a self-extractor or at the start of a plain archive),
// reads and checks the main block, then walks the blocks header by header.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "archive/block_format.h"
#include "archive/extract_options.h"
#include "crypt/aes.h"
#include "support/disk_file.h"

namespace zup {

class RawHeader;


class ArchiveReader : public DiskFile {
public:
    // The stub in front of an archive may be at most this long: the scan reads this many bytes
    // after the first seven.
    static constexpr int32_t kScanBufferSize = 0x80000;
    static constexpr int32_t kScanSize = kScanBufferSize - 16;

    // options carries the password for enciphered headers. Without any (the start-up comment
    // reader) the reader keeps default options of its own.
    explicit ArchiveReader(ExtractOptions* options = nullptr);
    ~ArchiveReader() override;

    // Locates the marker and reads the main block; the file position then lies after the main
    // block. tolerant accepts a main block that fails its check.
    bool is_archive(bool tolerant);
    // The last is_archive found a main block that failed its check (a tolerant one went on).
    bool main_block_damaged() const { return main_block_damaged_; }
    // Reads the first 7 bytes at the current position; when they are not the marker, scans the
    // next kScanSize bytes for it. On success sfx_offset is set and the position lies just after
    // the marker.
    bool find_marker();

    // Reads the header at the current position: its size, or 0 at the end of the archive or on
    // an error that ends the walk.
    int32_t read_header();
    void seek_to_next();
    // Walks to the first header of the given type: its size or 0.
    int32_t search_block(uint8_t type);
    // Walks to the first sub-block named exactly name: its size or 0.
    int32_t search_sub_block(const std::string& name);

    ExtractOptions* options() const { return options_; }
    uint8_t header_type() const { return header_type_; }
    const BlockHead& block_head() const { return block_head_; }
    const MainBlock& main_block() const { return main_block_; }
    FileBlock& file_block() { return file_block_; }
    SubBlock& sub_block() { return sub_block_; }
    const EndBlock& end_block() const { return end_block_; }
    const OldCommentBlock& old_comment_block() const { return old_comment_block_; }
    int64_t cur_block_pos() const { return cur_block_pos_; }
    int64_t next_block_pos() const { return next_block_pos_; }
    uint32_t sfx_offset() const { return sfx_offset_; }
    bool is_solid() const { return is_solid_; }
    bool has_comment() const { return has_comment_; }
    bool encrypted_headers() const { return encrypted_headers_; }
    bool broken_header() const { return broken_header_; }
    uint16_t computed_head_crc() const { return computed_head_crc_; }
    // The volume switch re-reads the block at cur_block_pos of a new volume.
    void set_block_positions(int64_t cur, int64_t next) {
        cur_block_pos_ = cur;
        next_block_pos_ = next;
    }

private:
    bool read_file_header(RawHeader& raw, FileBlock& block, bool sub_block);
    void read_extended_times(RawHeader& raw, FileBlock& block);
    // Ends the walk on a header that cannot be right: "header is corrupt" with "???", code 3.
    int32_t corrupt_header();
    // Enciphered headers: password and decryptor set-up for the salt just read.
    void begin_enciphered_header(RawHeader& raw);
    // No bytes where a block was expected: silent at a block boundary, "Unexpected end of
    // archive" when the file ends before a block that was declared.
    int32_t end_of_archive(int64_t previous_next);
    // The file ends inside an enciphered header or its salt: "Unexpected end of archive", code 3.
    int32_t cut_enciphered_header();
    // A header that cannot be right. Enciphered, it is taken for a wrong password when its check
    // fails (what a wrong key gives) and reported as corrupt only when the check holds.
    int32_t reject_header(const RawHeader& raw, bool enciphered);
    // "CRC failed in the encrypted file %s (wrong password ?)" naming the archive; closes it.
    int32_t wrong_header_password();
    // The end block of some writers fails its check after deciphering but is preceded by seven
    // zero bytes.
    bool zero_bytes_before_position();

    std::unique_ptr<ExtractOptions> own_options_;
    ExtractOptions* options_;
    uint8_t header_type_ = 0;
    bool main_block_damaged_ = false;
    BlockHead block_head_;
    MainBlock main_block_;
    FileBlock file_block_;
    SubBlock sub_block_;
    EndBlock end_block_;
    OldCommentBlock old_comment_block_;
    int64_t cur_block_pos_ = 0;
    int64_t next_block_pos_ = 0;
    uint32_t sfx_offset_ = 0;
    bool is_solid_ = false;
    bool has_comment_ = false;
    bool encrypted_headers_ = false;
    bool broken_header_ = false;
    uint16_t computed_head_crc_ = 0;
    // An enciphered header has passed its check: the password is right.
    bool header_key_checked_ = false;
    std::array<uint8_t, kFileSaltSize> header_salt_{};
    std::unique_ptr<Aes128Decryptor> header_cipher_;
};

}  // namespace zup
