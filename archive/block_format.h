// Layout of the archive blocks. All numbers are little-endian; offsets are from the start of
// the block.
//
// An archive is a 7-byte marker followed by blocks. Every block starts with a BlockHead:
//   0  2  head_crc   low 16 bits of the CRC-32 of header bytes 2..head_size-1
//   2  1  type
//   3  2  flags      0x8000: data follows the header
//   5  2  head_size  whole header, these 7 bytes included
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/archive_marker.h"
#include "support/file_time.h"
#include "support/path.h"

namespace zup {

constexpr int kBlockHeadSize = 7;
// A main block without the encryption version byte; the first block after it therefore starts
// 20 bytes after the marker.
constexpr int kMainBlockSize = 13;
constexpr int kMainBlockEnd = kMarkerSize + kMainBlockSize;
// BlockHead and the fixed fields of a file or sub-block header, without the 64-bit high parts.
constexpr int kFileHeadFixedSize = 32;
// The old comment block, and an old comment embedded in the main block, carry 6 fixed bytes.
constexpr int kOldCommentFixedSize = 6;
constexpr int kFileSaltSize = 8;
// Names: at most this many bytes of the name field are taken; the narrow name keeps 1023.
constexpr int kMaxNameField = 4095;
constexpr int kMaxNameLength = 1023;

enum BlockType : uint8_t {
    kBlockMain = 0x73,
    kBlockFile = 0x74,
    kBlockOldComment = 0x75,
    kBlockOldSignature = 0x76,
    kBlockSignature = 0x79,
    kBlockSub = 0x7A,
    kBlockEnd = 0x7B,
};

// Flags of every block.
constexpr uint16_t kFlagHasData = 0x8000;

// Main block flags.
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kMainEncryptVersion = 0x0200;
// Encryption versions above this are refused; from it on the newer key derivation applies.
constexpr uint8_t kMaxEncryptVersion = 36;

// File and sub-block flags.
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDirectoryMask = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicodeName = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileVersion = 0x0800;
constexpr uint16_t kFileExtTime = 0x1000;

// End block flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;
constexpr uint16_t kEndEncryptedCheck = 0x0004;
constexpr uint16_t kEndVolumeNumber = 0x0008;

constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;

// host_os values up to this one store DOS/Windows attributes.
constexpr uint8_t kHostLastDosLike = 2;
// The host_os values zup-pack writes: DOS/Windows attributes, or a Unix st_mode in file_attr.
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
// unp_ver of the one compressed format (36 is the same format as other packers mark it).
constexpr uint8_t kUnpackVersion = 29;
constexpr uint8_t kUnpackVersionAlso = 36;
// Hosts 3 to 5 (Unix, and the two Unix-like systems the format names) store permission bits.
constexpr bool unix_like_host(uint8_t host_os) { return host_os >= kHostUnix && host_os <= 5; }
constexpr uint8_t kHostFirstForeignAtRead = 6;

constexpr uint32_t kAttrVolumeLabel = 0x08;
// The DOS attribute bits, as the file system layer names them.
constexpr uint32_t kAttrDirectory = kAttributeDirectory;
constexpr uint32_t kAttrArchive = kAttributeArchive;

// Sub-block flag (in file_attr) of a "CMT" block: the comment is UTF-16LE.
constexpr uint32_t kCommentUnicode = 0x01;

struct BlockHead {
    uint16_t head_crc = 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    uint16_t head_size = 0;
};

// 7 high_pos_av (2), 9 pos_av (4), 13 encrypt_version (1, with flag 0x0200).
struct MainBlock {
    BlockHead head{0, kBlockMain, 0, kMainBlockSize};
    uint16_t high_pos_av = 0;
    uint32_t pos_av = 0;
    uint8_t encrypt_version = 0;
};

// File block (type 0x74) and sub-block (0x7A), after the BlockHead:
//   7  4  pack_size        low half of the packed size
//  11  4  unp_size         low half of the unpacked size
//  15  1  host_os
//  16  4  file_crc
//  20  4  file_time        DOS date and time
//  24  1  unp_ver
//  25  1  method           0x30 stored, 0x31..0x35 packed
//  26  2  name_size
//  28  4  file_attr        in a sub-block: its own flags
//  32  4  high_pack_size   with flag 0x0100
//  36  4  high_unp_size    with flag 0x0100
//   then the name (name_size bytes), a sub-block's service data, the salt (flag 0x0400) and
//   the extended times (flag 0x1000).
struct FileBlock {
    BlockHead head;
    uint32_t pack_size = 0;
    uint32_t unp_size = 0;
    uint8_t host_os = 0;
    uint32_t file_crc = 0;
    uint32_t file_time = 0;
    uint8_t unp_ver = 0;
    uint8_t method = 0;
    uint16_t name_size = 0;
    uint32_t file_attr = 0;
    uint32_t high_pack_size = 0;
    uint32_t high_unp_size = 0;
    // The narrow name in the OEM code page (at most 1023 bytes; for a sub-block its type name)
    // and the Unicode name (empty without flag 0x0200).
    std::string name;
    std::u16string wide_name;
    // Sub-blocks only: the bytes between the name and the salt.
    std::vector<uint8_t> service_data;
    std::array<uint8_t, kFileSaltSize> salt{};
    ArchiveTime modification;
    ArchiveTime creation;
    ArchiveTime access;
    ArchiveTime archiving;
    uint64_t full_pack_size = 0;
    uint64_t full_unp_size = 0;

    bool is_directory() const { return (head.flags & kFileDirectoryMask) == kFileDirectoryMask; }
};

// Sub-blocks share the file block's layout; a type of their own so that it can be named apart.
struct SubBlock : FileBlock {};

// 7 data_crc (4, with flag 0x0002), then volume_number (2, with flag 0x0008).
struct EndBlock {
    BlockHead head;
    uint32_t data_crc = 0;
    uint16_t volume_number = 0;
};

// 7 unp_size (2), 9 unp_ver (1), 10 method (1), 11 comment_crc (2).
struct OldCommentBlock {
    BlockHead head;
    uint16_t unp_size = 0;
    uint8_t unp_ver = 0;
    uint8_t method = 0;
    uint16_t comment_crc = 0;
};

}  // namespace zup
