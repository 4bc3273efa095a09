/*
 * Edits a program image held in memory in place, so its size and the offsets in it stay as they
 * are. For a Linux stub a marker is searched for and a flag character behind it set; for a Windows
 * one find_manifest follows the PE headers and the resource tree to the manifest, whose level text
 * require_administrator then overwrites. Both edits write only after their checks have passed.
 */
#include "pack/stub_patch.h"

#include <algorithm>
#include <cstring>

#include "support/stub_flags.h"

namespace zup {

namespace {

// Little-endian; a read past the end gives 0, so a signature or count out there fails its test
// instead of being fetched.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? u16(b, at) | u16(b, at + 2) << 16 : 0;
}

size_t find_bytes(const std::vector<uint8_t>& b, const char* text, size_t size, size_t from = 0) {
    if (b.size() < size) return std::string::npos;
    for (size_t at = from; at + size <= b.size(); ++at)
        if (std::memcmp(&b[at], text, size) == 0) return at;
    return std::string::npos;
}

constexpr uint32_t kResourceTypeManifest = 24;
constexpr char kInvoker[] = "level=\"asInvoker\"           ";
constexpr char kAdministrator[] = "level=\"requireAdministrator\"";
// Equal lengths let one text overwrite the other without moving a byte: 17 characters and 11
// blanks against 28 characters.
static_assert(sizeof(kInvoker) == sizeof(kAdministrator));

}  // namespace

bool set_stub_flag(std::vector<uint8_t>& stub, size_t flag, std::string& error) {
    const size_t at = find_bytes(stub, kStubFlagsMarker, kStubFlagsMarkerSize);
    // The marker has to occur exactly once with the whole block behind it, or the wrong bytes
    // could be changed. The caller has to pass a flag below kStubFlagCount, the range this test
    // covers.
    if (at == std::string::npos || at + kStubFlagsMarkerSize + kStubFlagCount > stub.size() ||
        find_bytes(stub, kStubFlagsMarker, kStubFlagsMarkerSize, at + 1) != std::string::npos) {
        error = "the stub has no flags block (a stub older than this tool, or no Linux stub)";
        return false;
    }
    stub[at + kStubFlagsMarkerSize + flag] = '1';
    return true;
}

bool find_manifest(const std::vector<uint8_t>& b, size_t& offset, size_t& size, std::string& error) {
    // Set beforehand for the plain returns further down; success clears it.
    error = "no manifest resource";
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        error = "no Windows program";
        return false;
    }
    const size_t pe = u32(b, 0x3C);
    if (u32(b, pe) != 0x00004550) return false;
    const size_t optional = pe + 24;
    const size_t directories = optional + (u16(b, optional) == 0x20B ? 112 : 96);
    const uint32_t resources_rva = u32(b, directories + 2 * 8);
    // The section that holds the resources maps their addresses to file offsets.
    const size_t table = optional + u16(b, pe + 20);
    uint32_t section_rva = 0, section_raw = 0, section_size = 0;
    for (uint32_t i = 0; i < u16(b, pe + 6); ++i) {
        const size_t s = table + 40 * size_t{i};
        const uint32_t rva = u32(b, s + 12), raw_size = u32(b, s + 16);
        if (resources_rva >= rva && resources_rva < rva + raw_size) {
            section_rva = rva;
            section_size = raw_size;
            section_raw = u32(b, s + 20);
        }
    }
    if (resources_rva == 0 || section_size == 0) return false;
    // With the section at address 0x5000 and file offset 0x3000, address 0x5120 lies at 0x3120.
    const auto file_offset = [&](uint32_t rva) { return size_t{section_raw} + (rva - section_rva); };
    const size_t root = file_offset(resources_rva);
    // Type, then name, then language: the first entry of each level below the manifest type.
    for (uint32_t t = 0; t < u16(b, root + 12) + u16(b, root + 14); ++t) {
        if (u32(b, root + 16 + 8 * t) != kResourceTypeManifest) continue;
        uint32_t target = u32(b, root + 16 + 8 * t + 4);
        // A set high bit marks a subdirectory, at an offset from the root and not from its parent.
        // Allowing two levels, name and language, also ends the walk in a circular tree.
        for (int depth = 0; (target & 0x80000000u) != 0; ++depth) {
            const size_t dir = root + (target & 0x7FFFFFFFu);
            if (depth >= 2 || u16(b, dir + 12) + u16(b, dir + 14) == 0) return false;
            target = u32(b, dir + 16 + 4);
        }
        const size_t entry = root + target;
        const uint32_t rva = u32(b, entry);
        size = u32(b, entry + 4);
        // The sum is taken in 64 bits so that a huge size cannot wrap round and pass.
        if (rva < section_rva || rva + uint64_t{size} > uint64_t{section_rva} + section_size) return false;
        offset = file_offset(rva);
        if (offset + size > b.size()) return false;
        error.clear();
        return true;
    }
    return false;
}

bool require_administrator(std::vector<uint8_t>& stub, std::string& error) {
    size_t offset = 0, size = 0;
    if (!find_manifest(stub, offset, size, error)) return false;
    // Searching a copy of the manifest alone keeps the match inside it; the position found counts
    // from its start, hence offset + at below.
    const std::vector<uint8_t> manifest(stub.begin() + static_cast<ptrdiff_t>(offset),
                                        stub.begin() + static_cast<ptrdiff_t>(offset + size));
    const size_t at = find_bytes(manifest, kInvoker, sizeof(kInvoker) - 1);
    if (at == std::string::npos) {
        error = "the manifest has no room for requireAdministrator (a stub older than this tool?)";
        return false;
    }
    std::memcpy(&stub[offset + at], kAdministrator, sizeof(kAdministrator) - 1);
    return true;
}

}  // namespace zup
