#include "archive/archive_reader.h"

#include "base/secure_wipe.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "archive/raw_header.h"
#include "crypt/key_derivation.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/frontend.h"

namespace zup {

namespace {

// search_block and search_sub_block let the window breathe once per this many headers.
constexpr int kHeadersPerKeepAlive = 128;

const char kUnknownName[] = "???";
// Appended to the name of a sub-block whose header fails its check, so that a damaged "CMT"
// block is no longer taken for the comment.
const char kDamagedSuffix[] = "- ???";

// Every '/' and '\' of a narrow name becomes '\'; double-byte characters are stepped over whole.
void unify_separators(std::string& name) {
    for (size_t i = 0; i < name.size(); i = char_next(name, i))
        if (name[i] == '/') name[i] = '\\';
}

void unify_separators(std::u16string& name) {
    for (char16_t& c : name)
        if (c == u'/') c = u'\\';
}

}  // namespace

ArchiveReader::ArchiveReader(ExtractOptions* options) : options_(options) {
    if (options_ == nullptr) {
        own_options_.reset(new (std::nothrow) ExtractOptions);
        if (!own_options_) memory_error();
        options_ = own_options_.get();
    }
    // Headers and small files' data are read a few bytes at a time.
    set_read_ahead(true);
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::find_marker() {
    uint8_t first[kMarkerSize];
    if (read(first, kMarkerSize) != kMarkerSize) return false;
    if (is_marker(first)) {
        sfx_offset_ = 0;
        return true;
    }
    std::unique_ptr<uint8_t[]> scan(new (std::nothrow) uint8_t[kScanBufferSize]);
    if (!scan) memory_error();
    const int32_t got = read(scan.get(), kScanSize);
    // A candidate must lie wholly within the bytes read.
    for (int32_t i = 0; i + kMarkerSize <= got; ++i) {
        if (scan[size_t(i)] != kMarker0 || !is_marker(&scan[size_t(i)])) continue;
        sfx_offset_ = uint32_t(kMarkerSize + i);
        seek(sfx_offset_, kSeekBegin);
        return read(first, kMarkerSize) == kMarkerSize;
    }
    return false;
}

bool ArchiveReader::is_archive(bool tolerant) {
    encrypted_headers_ = false;
    main_block_damaged_ = false;
    if (!find_marker()) return false;
    // Without a readable main block there is nothing to take the archive's flags from.
    if (read_header() == 0) return false;
    seek_to_next();
    if (header_type_ != kBlockMain || computed_head_crc_ != main_block_.head.head_crc) {
        // Its flags may be damaged, and the comment (the setup script) was refused at start-up:
        // the run goes on where it may, but does not end as a success.
        report_error(kTextArchiveHeaderCorrupt);
        set_exit_code(kExitCrc);
        main_block_damaged_ = true;
        if (!tolerant) return false;
    }
    const uint16_t flags = main_block_.head.flags;
    is_solid_ = (flags & kMainSolid) != 0;
    has_comment_ = (flags & kMainComment) != 0;
    encrypted_headers_ = (flags & kMainEncryptedHeaders) != 0;
    if ((flags & kMainEncryptVersion) != 0 && main_block_.encrypt_version > kMaxEncryptVersion) {
        set_exit_code(kExitWarning);
        return false;
    }
    // A "CMT" sub-block among the sub-blocks right after the main block is a comment too.
    {
        PositionGuard guard(*this);
        const int64_t cur = cur_block_pos_;
        const int64_t next = next_block_pos_;
        while (read_header() > 0 && header_type_ == kBlockSub) {
            if (sub_block_.name == "CMT") has_comment_ = true;
            seek_to_next();
        }
        cur_block_pos_ = cur;
        next_block_pos_ = next;
    }
    return true;
}

void ArchiveReader::seek_to_next() { seek(next_block_pos_, kSeekBegin); }

int32_t ArchiveReader::search_block(uint8_t type) {
    for (int count = 1;; ++count) {
        const int32_t size = read_header();
        if (size <= 0) return 0;
        if (count % kHeadersPerKeepAlive == 0 && options_->keep_alive != nullptr) options_->keep_alive();
        if (header_type_ == type) return size;
        if (header_type_ == kBlockEnd) return 0;
        seek_to_next();
    }
}

int32_t ArchiveReader::search_sub_block(const std::string& name) {
    for (int count = 1;; ++count) {
        const int32_t size = read_header();
        if (size <= 0) return 0;
        if (count % kHeadersPerKeepAlive == 0 && options_->keep_alive != nullptr) options_->keep_alive();
        if (header_type_ == kBlockSub && sub_block_.name == name) return size;
        if (header_type_ == kBlockEnd) return 0;
        seek_to_next();
    }
}

int32_t ArchiveReader::corrupt_header() {
    report_error(kTextFileHeaderCorrupt, kUnknownName);
    broken_header_ = true;
    set_exit_code(kExitCrc);
    return 0;
}

void ArchiveReader::begin_enciphered_header(RawHeader& raw) {
    const Secret*& password = options_->password;
    if (password == nullptr || password->empty()) {
        // Asked once: the answer stays in the options for every later header. Nothing can be
        // read without it, so an empty answer ends the run like Cancel.
        Frontend* ui = frontend();
        password = ui != nullptr ? ui->ask_password(name()) : nullptr;
        if (password == nullptr) {
            close();
            fatal_error(kExitUserBreak);
            return;
        }
    }
    if (!header_cipher_) {
        header_cipher_.reset(new (std::nothrow) Aes128Decryptor);
        if (!header_cipher_) memory_error();
    }
    const bool handsoff = (main_block_.head.flags & kMainEncryptVersion) != 0 &&
                          main_block_.encrypt_version >= kHandsoffVersion;
    derive_key(*header_cipher_, password, header_salt_.data(), handsoff, false);
    raw.set_cipher(header_cipher_.get());
}

int32_t ArchiveReader::end_of_archive(int64_t previous_next) {
    // Ending exactly where the last block ends is the normal end of the archive.
    const int64_t length = file_length();
    if (cur_block_pos_ > length || previous_next > length) {
        report_error(kTextUnexpectedEnd);
        set_exit_code(kExitWarning);
    }
    return 0;
}

int32_t ArchiveReader::cut_enciphered_header() {
    report_error(kTextUnexpectedEnd);
    broken_header_ = true;
    set_exit_code(kExitCrc);
    return 0;
}

int32_t ArchiveReader::wrong_header_password() {
    // A front end that allows another try gets one: the password is asked again and the header
    // read anew.
    Frontend* ui = frontend();
    if (ui != nullptr && ui->checks_password_first()) {
        // The front end wipes its password.
        options_->password = nullptr;
        if (ui->retry_password(name())) {
            seek(cur_block_pos_);
            return read_header();
        }
        close();
        broken_header_ = true;
        set_exit_code(kExitCrc);
        return 0;
    }
    report_error(kTextCrcFailedEncrypted, name());
    close();
    broken_header_ = true;
    set_exit_code(kExitCrc);
    return 0;
}

int32_t ArchiveReader::reject_header(const RawHeader& raw, bool enciphered) {
    if (enciphered && raw.check(false) != block_head_.head_crc) return wrong_header_password();
    return corrupt_header();
}

bool ArchiveReader::zero_bytes_before_position() {
    PositionGuard guard(*this);
    const int64_t pos = tell();
    if (pos < kBlockHeadSize) return false;
    uint8_t before[kBlockHeadSize];
    seek(pos - kBlockHeadSize, kSeekBegin);
    if (read(before, kBlockHeadSize) != kBlockHeadSize) return false;
    for (uint8_t b : before)
        if (b != 0) return false;
    return true;
}

int32_t ArchiveReader::read_header() {
    const int64_t previous_next = next_block_pos_;
    cur_block_pos_ = tell();
    RawHeader raw(*this);
    const bool enciphered = encrypted_headers_ && cur_block_pos_ >= int64_t(sfx_offset_) + kMainBlockEnd;
    if (enciphered) {
        // Each header after the main block is an 8-byte salt, then the header enciphered with
        // AES-128 (key and IV from the password and that salt), padded to whole 16-byte units.
        // The file may end before the salt; once part of it is there, the block has begun and
        // whatever is missing of it is a cut archive.
        const int32_t got = read(header_salt_.data(), kFileSaltSize);
        if (got <= 0) return end_of_archive(previous_next);
        if (got < kFileSaltSize) return cut_enciphered_header();
        begin_enciphered_header(raw);
    }

    raw.load(kBlockHeadSize);
    // A partial cipher unit cannot be deciphered and reads as nothing: tell it from the end.
    if (enciphered && raw.cut()) return cut_enciphered_header();
    if (raw.data_size() == 0) return end_of_archive(previous_next);

    BlockHead head;
    head.head_crc = raw.get2();
    head.type = raw.get1();
    head.flags = raw.get2();
    head.head_size = raw.get2();
    block_head_ = head;
    if (raw.overrun() || head.head_size < kBlockHeadSize) return reject_header(raw, enciphered);

    if (head.type == kBlockOldComment || (head.type == kBlockMain && (head.flags & kMainComment) != 0))
        raw.load(kOldCommentFixedSize);
    else
        raw.load(head.head_size - kBlockHeadSize);
    if (raw.cut()) {
        if (!enciphered) return corrupt_header();
        // Until a header has passed its check, the size may have come through a wrong key and
        // point anywhere, past the end of the file as well.
        return header_key_checked_ ? cut_enciphered_header() : wrong_header_password();
    }

    next_block_pos_ = cur_block_pos_ + head.head_size;
    // The header check: over all bytes held, except for file and sub-blocks with an embedded
    // old comment (their check ends after the fields).
    uint16_t computed = 0;
    bool computed_set = false;

    switch (head.type) {
    case kBlockMain:
        main_block_.head = head;
        main_block_.high_pos_av = raw.get2();
        main_block_.pos_av = raw.get4();
        main_block_.encrypt_version = (head.flags & kMainEncryptVersion) != 0 ? raw.get1() : 0;
        break;
    case kBlockFile:
    case kBlockSub: {
        const bool sub = head.type == kBlockSub;
        FileBlock& block = sub ? sub_block_ : file_block_;
        block.head = head;
        if (!read_file_header(raw, block, sub)) return reject_header(raw, enciphered);
        // The packed data follows the header; a size that would carry the next block past the
        // largest file offset cannot be right.
        if (block.full_pack_size > uint64_t(std::numeric_limits<int64_t>::max() - next_block_pos_))
            return reject_header(raw, enciphered);
        next_block_pos_ += int64_t(block.full_pack_size);
        computed = raw.check((head.flags & kFileComment) != 0);
        computed_set = true;
        // Enciphered, a failed check means a wrong key: the name is noise and the check below
        // ends the walk, so the header is not reported as a damaged entry.
        if (computed != head.head_crc && !enciphered) {
            if (sub) block.name += kDamagedSuffix;
            broken_header_ = true;
            set_exit_code(kExitWarning);
            report_error(kTextFileHeaderCorrupt, oem_name_for_message(block.name));
        }
        break;
    }
    case kBlockEnd:
        end_block_.head = head;
        end_block_.data_crc = (head.flags & kEndDataCrc) != 0 ? raw.get4() : 0;
        end_block_.volume_number = (head.flags & kEndVolumeNumber) != 0 ? raw.get2() : 0;
        break;
    default:
        if (head.type == kBlockOldComment) {
            old_comment_block_.head = head;
            old_comment_block_.unp_size = raw.get2();
            old_comment_block_.unp_ver = raw.get1();
            old_comment_block_.method = raw.get1();
            old_comment_block_.comment_crc = raw.get2();
        }
        if ((head.flags & kFlagHasData) != 0) {
            // add_size: 4 bytes at offset 7, the size of the data after the header.
            raw.set_read_pos(kBlockHeadSize);
            next_block_pos_ += raw.get4();
        }
        break;
    }
    if (raw.overrun()) return reject_header(raw, enciphered);

    computed_head_crc_ = computed_set ? computed : raw.check(false);
    // The check covers the type byte too: a block of any type that fails it cannot be trusted
    // to be what it says (a damaged file block can pose as an unknown type and be passed over).
    // The archive's own main block is judged by is_archive; enciphered, the check below decides.
    const bool archive_main_block = head.type == kBlockMain && cur_block_pos_ == int64_t(sfx_offset_) + kMarkerSize;
    if (!computed_set && !enciphered && !archive_main_block && head.head_crc != computed_head_crc_)
        return corrupt_header();
    header_type_ = head.type;

    if (enciphered) {
        // The salt in front and the padding to whole cipher units belong to the block too.
        next_block_pos_ += (raw.held() - raw.data_size()) + kFileSaltSize;
        if (head.head_crc != computed_head_crc_ &&
            !(head.type == kBlockEnd && (head.flags & kEndEncryptedCheck) != 0 && zero_bytes_before_position()))
            return wrong_header_password();
        header_key_checked_ = true;
    }

    if (next_block_pos_ <= cur_block_pos_) return reject_header(raw, enciphered);
    return raw.data_size();
}

bool ArchiveReader::read_file_header(RawHeader& raw, FileBlock& block, bool sub_block) {
    uint16_t& flags = block.head.flags;
    block.pack_size = raw.get4();
    block.unp_size = raw.get4();
    block.host_os = raw.get1();
    block.file_crc = raw.get4();
    block.file_time = raw.get4();
    block.unp_ver = raw.get1();
    block.method = raw.get1();
    block.name_size = raw.get2();
    block.file_attr = raw.get4();
    if ((flags & kFileLarge) != 0) {
        block.high_pack_size = raw.get4();
        block.high_unp_size = raw.get4();
    } else {
        block.high_pack_size = 0;
        block.high_unp_size = 0;
        // Unknown size: taken as the largest the decoder may produce.
        if (block.unp_size == 0xFFFFFFFFu) {
            block.unp_size = 0;
            block.high_unp_size = 0x7FFFFFFF;
        }
    }
    block.full_pack_size = (uint64_t(block.high_pack_size) << 32) | block.pack_size;
    block.full_unp_size = (uint64_t(block.high_unp_size) << 32) | block.unp_size;

    // Name field: the OEM name; with flag 0x0200 either UTF-8 (no zero byte in the field) or the
    // OEM name, a zero byte and the packed Unicode form.
    const int32_t taken = block.name_size < kMaxNameField ? block.name_size : kMaxNameField;
    std::vector<uint8_t> field(size_t(taken) + 1, 0);
    raw.get_bytes(field.data(), taken);
    const size_t narrow_length = std::strlen(reinterpret_cast<const char*>(field.data()));
    block.name.assign(reinterpret_cast<const char*>(field.data()),
                      narrow_length < size_t(kMaxNameLength) ? narrow_length : size_t(kMaxNameLength));
    block.wide_name.clear();
    if (!sub_block && (flags & kFileUnicodeName) != 0) {
        if (narrow_length == block.name_size) {
            block.wide_name = utf8_to_wide(std::string_view(block.name.data(), narrow_length), kNameCapacity);
            std::string ansi;
            if (wide_to_ansi(block.wide_name, ansi, kNameCapacity)) {
                block.name = ansi_to_oem(ansi);
                if (block.name.size() > size_t(kMaxNameLength)) block.name.resize(kMaxNameLength);
            }
        } else {
            block.wide_name =
                decode_packed_name(std::span<const uint8_t>(field.data(), size_t(taken)), narrow_length, kNameCapacity);
        }
        if (block.wide_name.empty()) flags &= uint16_t(~kFileUnicodeName);
    }

    block.service_data.clear();
    if (sub_block) {
        // Service data: what the header holds between the name and the salt, counted without the
        // 64-bit size fields and the extended times; a length reaching past the header makes it
        // corrupt.
        int32_t length = int32_t(block.head.head_size) - int32_t(block.name_size) - kFileHeadFixedSize;
        if ((flags & kFileSalt) != 0) length -= kFileSaltSize;
        if (length > 0) {
            if (length > raw.remaining()) return false;
            block.service_data.resize(size_t(length));
            raw.get_bytes(block.service_data.data(), length);
        }
    }

    if (!sub_block) {
        // Old DOS archivers mark a directory only in its attributes.
        if (block.unp_ver < 20 && (block.file_attr & kAttrDirectory) != 0) flags |= kFileDirectoryMask;
        if (block.host_os >= kHostFirstForeignAtRead)
            block.file_attr = block.is_directory() ? kAttrDirectory : kAttrArchive;
        unify_separators(block.name);
        unify_separators(block.wide_name);
    }

    if ((flags & kFileSalt) != 0)
        raw.get_bytes(block.salt.data(), kFileSaltSize);
    else
        block.salt.fill(0);

    archive_time_from_dos(block.file_time, block.modification);
    block.creation = ArchiveTime{};
    block.access = ArchiveTime{};
    block.archiving = ArchiveTime{};
    if ((flags & kFileExtTime) != 0) read_extended_times(raw, block);
    return !raw.overrun();
}

// Extended times: ext_flags (2), then per time, in the order modification, creation, access,
// archiving, a group when its mode nibble (bits 12-15, 8-11, 4-7, 0-3) has bit 8:
//   a DOS time (4; the modification time uses file_time instead), then (mode & 3) bytes of a
//   24-bit count of 100 ns units, high-order bytes first in the sense that byte k lands at bit
//   8 * (k + 3 - n); mode bit 4 adds one second.
void ArchiveReader::read_extended_times(RawHeader& raw, FileBlock& block) {
    const uint16_t ext_flags = raw.get2();
    ArchiveTime* const times[4] = {&block.modification, &block.creation, &block.access, &block.archiving};
    for (int i = 0; i < 4; ++i) {
        const uint32_t mode = (ext_flags >> ((3 - i) * 4)) & 0xF;
        // An absent modification group keeps the DOS time of file_time.
        if ((mode & 8) == 0) continue;
        ArchiveTime time = block.modification;
        if (i != 0) archive_time_from_dos(raw.get4(), time);
        const int count = int(mode & 3);
        uint32_t fraction = 0;
        for (int k = 0; k < count; ++k) fraction |= uint32_t(raw.get1()) << (8 * (k + 3 - count));
        time.sub_second = int32_t(fraction);
        if ((mode & 4) != 0) time.second += 1;
        *times[i] = time;
    }
}

}  // namespace zup
