#include "pack/archive_writer.h"

#include <utility>

#include "archive/header_crc.h"
#include "base/crc32.h"
#include "crypt/key_derivation.h"
#include "pack/encrypt.h"

namespace zup {

namespace {

void put1(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
void put2(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put4(std::vector<uint8_t>& out, uint32_t v) {
    put2(out, v & 0xFFFF);
    put2(out, v >> 16);
}
// Overwrites two bytes that must already exist; the put functions are the ones that grow the
// vector.
void patch2(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// The running CRC starts from all ones and is complemented at the end, the usual CRC-32
// convention.
uint32_t crc_of(const std::vector<uint8_t>& data) {
    return ~crc32_update(0xFFFFFFFFu, data.data(), data.size());
}

// Offsets within a BlockHead.
constexpr size_t kCrcAt = 0;
// The size follows the 2-byte check, the 1-byte type and the 2-byte flags: 2 + 1 + 2 = 5.
constexpr size_t kSizeAt = 5;

}  // namespace

ArchiveWriter::ArchiveWriter() = default;

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::set_header_password(Secret password, std::optional<uint8_t> encrypt_version, SaltSource salts) {
    header_password_ = std::move(password);
    header_encrypt_version_ = encrypt_version;
    salts_ = std::move(salts);
}

// The fallback state lives in the writer and advances with each call, so successive headers get
// different salts while a new writer repeats the same sequence.
std::array<uint8_t, kFileSaltSize> ArchiveWriter::next_salt() {
    if (salts_) return salts_();
    // splitmix64
    uint64_t z = (salt_state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::array<uint8_t, kFileSaltSize> salt{};
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = uint8_t(z >> (8 * i));
    return salt;
}

// Must run when the header is the last thing in bytes_, since everything from start onwards is
// taken as header. A 7-byte end block becomes 8 salt bytes plus 16 enciphered bytes, 24 in all,
// while the size stored inside it remains 7.
void ArchiveWriter::encipher_header(size_t start) {
    const std::array<uint8_t, kFileSaltSize> salt = next_salt();
    std::vector<uint8_t> header(bytes_.begin() + ptrdiff_t(start), bytes_.end());
    // Without a version the value 0 selects the older key derivation.
    const bool newer_key = header_encrypt_version_.value_or(0) >= kHandsoffVersion;
    encipher_data(header, header_password_, salt.data(), newer_key);
    bytes_.resize(start);
    bytes_.insert(bytes_.end(), salt.begin(), salt.end());
    append(header);
}

void encipher_data(std::vector<uint8_t>& data, const Secret& password, const uint8_t* salt_or_null,
                   bool newer_key) {
    data.resize(aes_padded_size(data.size()), 0);
    Aes128Encryptor encryptor;
    encryptor.set_password(password, salt_or_null, newer_key);
    encryptor.encrypt_in_place(data.data(), ptrdiff_t(data.size()));
}

void ArchiveWriter::stub(const std::vector<uint8_t>& bytes) { append(bytes); }

void ArchiveWriter::stub(size_t size, uint8_t fill) { bytes_.insert(bytes_.end(), size, fill); }

void ArchiveWriter::append(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ArchiveWriter::marker() {
    for (uint8_t b : {kMarker0, kMarker1, kMarker2, kMarker3, kMarker4, kMarker5, kMarker6}) bytes_.push_back(b);
}

size_t ArchiveWriter::finish_header(size_t start, size_t checked_end) {
    // The size goes in before the check is computed, because the check covers it. The check starts
    // 2 bytes in, past its own field, and keeps the low 16 bits of the CRC. Bytes from checked_end
    // on count in the size but not in the check. Enciphering comes last, as patching would no
    // longer reach the plain fields.
    patch2(bytes_, start + kSizeAt, uint32_t(bytes_.size() - start));
    patch2(bytes_, start + kCrcAt, uint16_t(~crc32_update(0xFFFFFFFFu, bytes_.data() + start + 2, checked_end - start - 2)));
    if (encipher_headers_) encipher_header(start);
    return start;
}

size_t ArchiveWriter::main_block(uint16_t flags, std::optional<uint8_t> encrypt_version) {
    const size_t start = bytes_.size();
    if (!header_password_.empty()) {
        flags |= kMainEncryptedHeaders;
        // The version from set_header_password is a fallback for when the caller passes none.
        if (!encrypt_version) encrypt_version = header_encrypt_version_;
    }
    if (encrypt_version) flags |= kMainEncryptVersion;
    put2(bytes_, 0);
    put1(bytes_, kBlockMain);
    put2(bytes_, flags);
    put2(bytes_, 0);
    put2(bytes_, 0);  // high_pos_av
    put4(bytes_, 0);  // pos_av
    if (encrypt_version) put1(bytes_, *encrypt_version);
    // The main header itself stays plain, since its flags tell a reader that the following headers
    // are enciphered. Clearing the switch also covers a second main block in the same writer.
    encipher_headers_ = false;
    finish_header(start, bytes_.size());
    encipher_headers_ = !header_password_.empty();
    return start;
}

size_t ArchiveWriter::write_file_block(uint8_t type, const ArchiveEntry& e) {
    const size_t start = bytes_.size();
    const uint64_t unp = e.unp_size.value_or(e.data.size());
    const uint32_t crc = e.file_crc.value_or(crc_of(e.data));
    std::vector<uint8_t> enciphered;
    const std::vector<uint8_t>* data = &e.data;
    uint16_t flags = uint16_t(kFlagHasData | e.extra_flags);
    if (e.password != nullptr && !e.password->empty()) {
        enciphered = e.data;
        encipher_data(enciphered, *e.password, e.salt ? e.salt->data() : nullptr, e.unp_ver >= kHandsoffVersion);
        data = &enciphered;
        flags |= kFileEncrypted;
    }
    const uint64_t pack = e.pack_size.value_or(data->size());
    const bool large = e.large || (unp >> 32) != 0 || (pack >> 32) != 0;
    if (large) flags |= kFileLarge;

    std::vector<uint8_t> field(e.name.begin(), e.name.end());
    if (e.name_form != NameForm::kOem) flags |= kFileUnicodeName;
    if (e.name_form == NameForm::kPacked) {
        field.push_back(0);
        const std::vector<uint8_t> packed = encode_packed_name(e.name, e.wide_name);
        field.insert(field.end(), packed.begin(), packed.end());
    }
    if (e.salt) flags |= kFileSalt;
    if (e.ext_times) flags |= kFileExtTime;
    if (!e.trailing_comment.empty()) flags |= kFileComment;

    put2(bytes_, 0);
    put1(bytes_, type);
    put2(bytes_, flags);
    put2(bytes_, 0);
    put4(bytes_, uint32_t(pack));
    put4(bytes_, uint32_t(unp));
    put1(bytes_, e.host_os);
    put4(bytes_, crc);
    put4(bytes_, e.file_time);
    put1(bytes_, e.unp_ver);
    put1(bytes_, e.method);
    put2(bytes_, uint32_t(field.size()));
    put4(bytes_, e.file_attr);
    if (large) {
        put4(bytes_, uint32_t(pack >> 32));
        put4(bytes_, uint32_t(unp >> 32));
    }
    append(field);
    append(e.service_data);
    if (e.salt) bytes_.insert(bytes_.end(), e.salt->begin(), e.salt->end());
    if (e.ext_times) {
        uint32_t ext_flags = 0;
        for (int i = 0; i < 4; ++i) {
            const ExtTimeGroup& g = (*e.ext_times)[size_t(i)];
            if (!g.present) continue;
            const uint32_t mode = 8u | (g.plus_second ? 4u : 0u) | uint32_t(g.fraction_bytes & 3);
            ext_flags |= mode << ((3 - i) * 4);
        }
        put2(bytes_, ext_flags);
        for (int i = 0; i < 4; ++i) {
            const ExtTimeGroup& g = (*e.ext_times)[size_t(i)];
            if (!g.present) continue;
            if (i != 0) put4(bytes_, g.dos_time);
            const int n = g.fraction_bytes & 3;
            for (int k = 0; k < n; ++k) put1(bytes_, (g.fraction >> (8 * (k + 3 - n))) & 0xFF);
        }
    }
    const size_t checked_end = bytes_.size();
    append(e.trailing_comment);
    finish_header(start, checked_end);
    append(*data);
    return start;
}

size_t ArchiveWriter::file(const ArchiveEntry& entry) { return write_file_block(kBlockFile, entry); }

size_t ArchiveWriter::directory(const std::string& name, uint16_t extra_flags) {
    ArchiveEntry e;
    e.name = name;
    e.file_attr = kAttrDirectory;
    e.extra_flags = uint16_t(extra_flags | kFileDirectoryMask);
    // A directory uses the file layout with empty data, so it still carries the data flag, with a
    // packed size of 0.
    e.file_crc = 0;
    return write_file_block(kBlockFile, e);
}

size_t ArchiveWriter::sub_block(const ArchiveEntry& entry) { return write_file_block(kBlockSub, entry); }

size_t ArchiveWriter::comment(const std::string& text, bool utf16) {
    ArchiveEntry e;
    e.name = "CMT";
    e.file_attr = utf16 ? kCommentUnicode : 0;
    for (char c : text) {
        e.data.push_back(uint8_t(c));
        // Widens each byte to a little-endian 16-bit unit without decoding it: "ab" becomes 61 00
        // 62 00. Bytes above 0x7F turn into U+0080 to U+00FF.
        if (utf16) e.data.push_back(0);
    }
    return write_file_block(kBlockSub, e);
}

size_t ArchiveWriter::end_block(uint16_t flags, uint32_t data_crc, uint16_t volume_number) {
    const size_t start = bytes_.size();
    put2(bytes_, 0);
    put1(bytes_, kBlockEnd);
    put2(bytes_, flags);
    put2(bytes_, 0);
    // The flags alone decide which fields exist; a value passed without its flag is dropped. With
    // both, the header grows from 7 to 13 bytes.
    if (flags & kEndDataCrc) put4(bytes_, data_crc);
    if (flags & kEndVolumeNumber) put2(bytes_, volume_number);
    return finish_header(start, bytes_.size());
}

size_t ArchiveWriter::raw_block(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                                const std::vector<uint8_t>* add_data) {
    const size_t start = bytes_.size();
    if (add_data != nullptr) flags |= kFlagHasData;
    put2(bytes_, 0);
    put1(bytes_, type);
    put2(bytes_, flags);
    put2(bytes_, 0);
    // The data size is part of the header and is covered by the check; the data itself follows
    // after finish_header.
    if (add_data != nullptr) put4(bytes_, uint32_t(add_data->size()));
    append(body);
    finish_header(start, bytes_.size());
    if (add_data != nullptr) append(*add_data);
    return start;
}

// The XOR changes the stored check whatever it was, and a second call restores it.
void ArchiveWriter::break_header_crc(size_t block) { bytes_[block + kCrcAt] ^= 0x55; }

void ArchiveWriter::set_head_size(size_t block, uint16_t head_size) { patch2(bytes_, block + kSizeAt, head_size); }

void ArchiveWriter::fix_header_crc(size_t block) {
    // The length comes from the header's own size field, so a value left by set_head_size
    // determines how many bytes are checked. It must not reach past the end of bytes_.
    const size_t head_size = bytes_[block + kSizeAt] | (size_t(bytes_[block + kSizeAt + 1]) << 8);
    patch2(bytes_, block + kCrcAt, header_crc16(bytes_.data() + block, head_size));
}

void ArchiveWriter::truncate(size_t size) {
    if (size < bytes_.size()) bytes_.resize(size);
}

void ArchiveWriter::flip_byte(size_t offset, uint8_t mask) { bytes_[offset] ^= mask; }

std::vector<uint8_t> encode_packed_name(const std::string& narrow, const std::u16string& wide) {
    uint8_t high = 0;
    for (char16_t u : wide)
        if ((u >> 8) != 0) {
            // The first non-zero high byte in the name becomes the shared one; units with another
            // non-zero high byte are written in full with opcode 2.
            high = uint8_t(u >> 8);
            break;
        }
    struct Op {
        uint8_t code;
        uint8_t operands[2];
        int count;
    };
    std::vector<Op> ops;
    for (size_t i = 0; i < wide.size();) {
        // Opcode 3 without bit 7: L + 2 units copied from the narrow name at the same position.
        size_t run = 0;
        // The cap of 129 keeps L = run - 2 at 127 or less, so bit 7 of the operand stays clear. A
        // run of one cannot be expressed this way and becomes opcode 0.
        while (run < 129 && i + run < wide.size() && i + run < narrow.size() &&
               wide[i + run] == char16_t(uint8_t(narrow[i + run])))
            ++run;
        if (run >= 2) {
            ops.push_back({3, {uint8_t(run - 2), 0}, 1});
            i += run;
            continue;
        }
        const char16_t u = wide[i++];
        if ((u >> 8) == 0)
            ops.push_back({0, {uint8_t(u), 0}, 1});
        else if ((u >> 8) == high)
            ops.push_back({1, {uint8_t(u), 0}, 1});
        else
            ops.push_back({2, {uint8_t(u), uint8_t(u >> 8)}, 2});
    }
    // Narrow "ab?" with wide "ab" and U+0434 gives the high byte 04, the flag byte D0 (opcodes 3
    // and 1 in the top bits), then the operands 00 and 34. A last group of fewer than four leaves
    // its unused opcode bits 0.
    std::vector<uint8_t> out{high};
    for (size_t g = 0; g < ops.size(); g += 4) {
        uint8_t flags = 0;
        for (size_t k = 0; k < 4; ++k)
            if (g + k < ops.size()) flags |= uint8_t(ops[g + k].code << (6 - 2 * k));
        out.push_back(flags);
        for (size_t k = g; k < g + 4 && k < ops.size(); ++k)
            for (int j = 0; j < ops[k].count; ++j) out.push_back(ops[k].operands[j]);
    }
    return out;
}

uint32_t make_dos_time(int year, int month, int day, int hour, int minute, int second) {
    // Seven bits of year cover 1980 to 2107. Seconds are stored in steps of two, so 11:33:27 gives
    // the same value as 11:33:26.
    return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) |
           (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | uint32_t(second / 2);
}

}  // namespace zup
