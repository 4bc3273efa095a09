// Reading a Windows program (PE image): where its headers, data directories and sections lie,
// and its resource tree. Shared by the version resource (pe_version) and the manifest patch
// (stub_patch).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.h"

namespace zup {

// Little-endian fields of an image; 0 past its end (the walkers check sizes themselves, this
// keeps a damaged image from being read beyond).
inline uint32_t pe_u16(const std::vector<uint8_t>& b, size_t at) {
    return at <= b.size() && b.size() - at >= 2 ? load_le16(&b[at]) : 0;
}
inline uint32_t pe_u32(const std::vector<uint8_t>& b, size_t at) {
    return at <= b.size() && b.size() - at >= 4 ? load_le32(&b[at]) : 0;
}

constexpr uint32_t kPeResourceDirectory = 2;
constexpr uint32_t kPeSecurityDirectory = 4;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kResourceTypeManifest = 24;

// Where the parts of a PE image are.
struct PeLayout {
    size_t optional = 0;     // optional header
    size_t directories = 0;  // data directory table
    uint32_t directory_count = 0;
    size_t sections = 0;     // section table, 40 bytes an entry
    uint16_t section_count = 0;
    uint32_t section_alignment = 0;
    uint32_t file_alignment = 0;

    size_t section_at(uint16_t index) const { return sections + size_t(index) * 40; }
};

// False when image is no PE image or its headers do not fit in it.
bool read_pe_layout(const std::vector<uint8_t>& image, PeLayout& pe);

// One node of the resource tree: a directory (children) or a leaf (data).
struct ResNode {
    bool named = false;
    std::u16string name;
    uint32_t id = 0;
    bool directory = false;
    uint32_t characteristics = 0;
    uint32_t timestamp = 0;
    uint16_t major = 0, minor = 0;
    std::vector<ResNode> children;
    std::vector<uint8_t> data;
    uint32_t data_rva = 0;  // where a leaf's data lies in the image as read
    uint32_t codepage = 0;
};

// The resource tree and the section that holds it.
struct PeResources {
    uint16_t section = 0;   // index in the section table
    uint32_t rva = 0;       // of the tree
    uint32_t section_rva = 0;
    size_t section_file_at = 0;
    ResNode root;

    // The file offset of an address within the section.
    size_t file_offset(uint32_t address) const { return section_file_at + (address - section_rva); }
};

// Reads the whole tree; false when the image has none or it does not lie within its section.
bool read_pe_resources(const std::vector<uint8_t>& image, const PeLayout& pe, PeResources& resources);

// The resource of a numbered type as the system loads it by default: its first name, in its
// first language. Null when the tree has none.
const ResNode* first_resource(const ResNode& root, uint32_t type);

}  // namespace zup
