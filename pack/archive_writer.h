// Writes archives block by block in memory: the layouts the reader expects, plus the damaged
// variants tests need. Used by tests now and by the packer tools for the container.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "base/secret.h"

namespace zup {

// How a file block stores its name.
enum class NameForm {
    kOem,     // the narrow name as given (OEM code page)
    kUtf8,    // flag 0x0200; the field is the UTF-8 name, without a zero byte
    kPacked,  // flag 0x0200; OEM name, a zero byte, then the packed form of wide_name
};

// One extended time group. The modification group has no DOS time of its own.
struct ExtTimeGroup {
    bool present = false;
    uint32_t dos_time = 0;
    int fraction_bytes = 0;  // 0..3
    uint32_t fraction = 0;   // 24-bit count of 100 ns units; only its high fraction_bytes bytes are stored
    bool plus_second = false;
};

struct ArchiveEntry {
    std::string name;          // OEM name, or the UTF-8 name for NameForm::kUtf8
    std::u16string wide_name;  // for NameForm::kPacked
    NameForm name_form = NameForm::kOem;
    // Stored data, or the packed stream when method is not 0x30.
    std::vector<uint8_t> data;
    uint8_t method = kMethodStored;
    uint8_t unp_ver = 29;
    uint8_t host_os = 2;
    uint32_t file_attr = kAttrArchive;
    uint32_t file_time = 0x5A8E5C2D;  // 2025-04-14 11:33:26
    // Flags added to those the writer sets itself (0x8000, 0x0100, 0x0200, 0x0400, 0x1000).
    uint16_t extra_flags = 0;
    // Unpacked size and CRC; by default those of data (stored entries).
    std::optional<uint64_t> unp_size;
    std::optional<uint32_t> file_crc;
    // The packed size written in the header; by default data.size() (after padding when the
    // writer enciphers the data).
    std::optional<uint64_t> pack_size;
    // Not null and not empty: the writer enciphers data with AES-128 (key and IV from this
    // password and salt, the newer derivation when unp_ver >= 36), padding it with zeros to whole
    // 16-byte units, and sets flag 0x0004; unp_size and file_crc default to those of the plain
    // data. Data handed in already enciphered instead takes extra_flags 0x0004 with explicit
    // sizes and CRC. The caller owns the password; it need only live until file() returns.
    const Secret* password = nullptr;
    // Write the 64-bit high parts even when they are 0.
    bool large = false;
    std::optional<std::array<uint8_t, kFileSaltSize>> salt;
    // Extended times in the order modification, creation, access, archiving.
    std::optional<std::array<ExtTimeGroup, 4>> ext_times;
    // Sub-blocks: bytes between the name and the salt.
    std::vector<uint8_t> service_data;
    // An old-style comment after the fields (flag 0x0008): not covered by the header check.
    std::vector<uint8_t> trailing_comment;
};

// Where the per-header salts of enciphered headers come from. The packer passes a random
// source; the default is a fixed pseudo-random sequence, so test archives are reproducible.
using SaltSource = std::function<std::array<uint8_t, kFileSaltSize>()>;

class ArchiveWriter {
public:
    ArchiveWriter();
    ~ArchiveWriter();
    // It may hold the header password, which is never copied.
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;
    ArchiveWriter(ArchiveWriter&&) = default;
    ArchiveWriter& operator=(ArchiveWriter&&) = default;

    // Enciphered headers: main_block() then sets flag 0x0080 (and writes encrypt_version when
    // given: 36 selects the newer key derivation, none the older one), and every header written
    // after it is stored as an 8-byte salt and the header enciphered and padded to 16 bytes.
    // Block offsets returned for such headers point at the salt; the damage helpers below work
    // on plain headers only. The writer keeps the password until it dies.
    void set_header_password(Secret password, std::optional<uint8_t> encrypt_version = std::nullopt,
                             SaltSource salts = {});

    // Bytes in front of the archive, as a self-extractor's program image.
    void stub(const std::vector<uint8_t>& bytes);
    void stub(size_t size, uint8_t fill = 0x90);
    void marker();
    // flags: 0x0008 solid, 0x0001 volume, 0x0080 enciphered headers, ...; the encryption version
    // byte is written (and flag 0x0200 set) when given.
    size_t main_block(uint16_t flags = 0, std::optional<uint8_t> encrypt_version = std::nullopt);
    size_t file(const ArchiveEntry& entry);
    size_t directory(const std::string& name, uint16_t extra_flags = 0);
    // A sub-block ("CMT", "ACL", "STM", "AV" ...): file_attr holds its own flags.
    size_t sub_block(const ArchiveEntry& entry);
    // A stored "CMT" sub-block holding text.
    size_t comment(const std::string& text, bool utf16 = false);
    // flags 0x0002 and 0x0008 add the data CRC and the volume number.
    size_t end_block(uint16_t flags = 0, uint32_t data_crc = 0, uint16_t volume_number = 0);
    // Any other block type: body after the BlockHead; with add_data the 0x8000 flag, add_size
    // and the data.
    size_t raw_block(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                     const std::vector<uint8_t>* add_data = nullptr);
    void append(const std::vector<uint8_t>& bytes);

    // Damage, by the offset of a block as returned above.
    void break_header_crc(size_t block);
    // Sets head_size without fixing the check.
    void set_head_size(size_t block, uint16_t head_size);
    // Recomputes the header check of a block after a patch.
    void fix_header_crc(size_t block);
    void truncate(size_t size);
    void flip_byte(size_t offset, uint8_t mask = 0xFF);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    size_t write_file_block(uint8_t type, const ArchiveEntry& entry);
    size_t finish_header(size_t start, size_t checked_end);
    // Enciphers the header that begins at start and ends at the end of bytes_.
    void encipher_header(size_t start);
    std::array<uint8_t, kFileSaltSize> next_salt();

    std::vector<uint8_t> bytes_;
    Secret header_password_;
    std::optional<uint8_t> header_encrypt_version_;
    SaltSource salts_;
    uint64_t salt_state_ = 0x5A17C0FFEE123457ull;
    // Headers after the main block are enciphered once the main block is written.
    bool encipher_headers_ = false;
};

// Enciphers data in place for the given password and salt (none: no salt), padding it with zeros
// to whole 16-byte units, as the writer does for ArchiveEntry::password.
void encipher_data(std::vector<uint8_t>& data, const Secret& password, const uint8_t* salt_or_null,
                   bool newer_key);

// The packed Unicode name form: HighByte, then flag bytes of four 2-bit opcodes (top bits first)
// each followed by its operands. Runs of units equal to the narrow byte at the same position use
// opcode 3.
std::vector<uint8_t> encode_packed_name(const std::string& narrow, const std::u16string& wide);

// A DOS date and time from its parts.
uint32_t make_dos_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace zup
