#include "pack/pe_image.h"

#include <algorithm>
#include <cstring>

namespace zup {

namespace {

// The section that holds rva; section_count when none does.
uint16_t section_of_rva(const std::vector<uint8_t>& image, const PeLayout& pe, uint32_t rva) {
    for (uint16_t i = 0; i < pe.section_count; ++i) {
        const size_t s = pe.section_at(i);
        const uint32_t va = pe_u32(image, s + 12), size = std::max(pe_u32(image, s + 8), pe_u32(image, s + 16));
        if (rva >= va && rva - va < size) return i;
    }
    return pe.section_count;
}

// Reads the directory at offset within the section bytes (RVAs of data relative to base).
bool parse_directory(const std::vector<uint8_t>& section, uint32_t base, size_t offset, int depth, ResNode& node) {
    if (depth > 4 || offset + 16 > section.size()) return false;
    node.directory = true;
    node.characteristics = pe_u32(section, offset);
    node.timestamp = pe_u32(section, offset + 4);
    node.major = uint16_t(pe_u16(section, offset + 8));
    node.minor = uint16_t(pe_u16(section, offset + 10));
    const size_t count = size_t(pe_u16(section, offset + 12)) + pe_u16(section, offset + 14);
    if (offset + 16 + count * 8 > section.size()) return false;
    for (size_t k = 0; k < count; ++k) {
        const size_t e = offset + 16 + k * 8;
        ResNode child;
        const uint32_t name = pe_u32(section, e), target = pe_u32(section, e + 4);
        if ((name & 0x80000000u) != 0) {
            const size_t at = name & 0x7FFFFFFFu;
            if (at + 2 > section.size()) return false;
            const size_t length = pe_u16(section, at);
            if (at + 2 + length * 2 > section.size()) return false;
            child.named = true;
            for (size_t c = 0; c < length; ++c) child.name.push_back(char16_t(pe_u16(section, at + 2 + c * 2)));
        } else {
            child.id = name;
        }
        if ((target & 0x80000000u) != 0) {
            if (!parse_directory(section, base, target & 0x7FFFFFFFu, depth + 1, child)) return false;
        } else {
            if (target + 16 > section.size()) return false;
            const uint32_t rva = pe_u32(section, target), size = pe_u32(section, target + 4);
            if (rva < base || rva - base > section.size() || size > section.size() - (rva - base)) return false;
            child.data.assign(section.begin() + (rva - base), section.begin() + (rva - base + size));
            child.data_rva = rva;
            child.codepage = pe_u32(section, target + 8);
        }
        node.children.push_back(std::move(child));
    }
    return true;
}

}  // namespace

bool read_pe_layout(const std::vector<uint8_t>& image, PeLayout& pe) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
    const size_t header = pe_u32(image, 0x3C);
    if (header > image.size() || image.size() - header < 24 || std::memcmp(&image[header], "PE\0\0", 4) != 0) return false;
    pe.section_count = uint16_t(pe_u16(image, header + 6));
    const uint32_t optional_size = pe_u16(image, header + 20);
    pe.optional = header + 24;
    if (image.size() - pe.optional < optional_size || optional_size < 96) return false;
    const uint32_t magic = pe_u16(image, pe.optional);
    if (magic != 0x10B && magic != 0x20B) return false;
    pe.section_alignment = pe_u32(image, pe.optional + 32);
    pe.file_alignment = pe_u32(image, pe.optional + 36);
    const size_t count_at = pe.optional + (magic == 0x10B ? 92 : 108);
    if (count_at + 4 > pe.optional + optional_size) return false;
    pe.directory_count =
        std::min<uint32_t>(pe_u32(image, count_at), uint32_t((pe.optional + optional_size - count_at - 4) / 8));
    pe.directories = count_at + 4;
    pe.sections = pe.optional + optional_size;
    if (pe.sections + size_t(pe.section_count) * 40 > image.size()) return false;
    return true;
}

bool read_pe_resources(const std::vector<uint8_t>& image, const PeLayout& pe, PeResources& resources) {
    if (pe.directory_count <= kPeResourceDirectory) return false;
    const uint32_t rva = pe_u32(image, pe.directories + kPeResourceDirectory * 8);
    if (rva == 0) return false;
    const uint16_t index = section_of_rva(image, pe, rva);
    if (index == pe.section_count) return false;
    const size_t s = pe.section_at(index);
    const uint32_t va = pe_u32(image, s + 12), raw = pe_u32(image, s + 16), file_at = pe_u32(image, s + 20);
    if (file_at > image.size() || raw > image.size() - file_at || rva - va >= raw) return false;
    // The tree's offsets count from its root; its data addresses are image addresses.
    const std::vector<uint8_t> tree(image.begin() + file_at + (rva - va), image.begin() + file_at + raw);
    resources.section = index;
    resources.rva = rva;
    resources.section_rva = va;
    resources.section_file_at = file_at;
    resources.root = ResNode();
    return parse_directory(tree, rva, 0, 0, resources.root);
}

const ResNode* first_resource(const ResNode& root, uint32_t type) {
    const ResNode* node = nullptr;
    for (const ResNode& child : root.children)
        if (!child.named && child.id == type) {
            node = &child;
            break;
        }
    for (int level = 0; level < 2 && node != nullptr; ++level)
        node = node->directory && !node->children.empty() ? &node->children.front() : nullptr;
    return node != nullptr && !node->directory ? node : nullptr;
}

}  // namespace zup
