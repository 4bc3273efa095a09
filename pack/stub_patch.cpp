#include "pack/stub_patch.h"

#include <algorithm>
#include <cstring>

#include "pack/pe_image.h"
#include "support/stub_flags.h"

namespace zup {

namespace {

size_t find_bytes(const std::vector<uint8_t>& b, const char* text, size_t size, size_t from = 0) {
    if (b.size() < size) return std::string::npos;
    for (size_t at = from; at + size <= b.size(); ++at)
        if (std::memcmp(&b[at], text, size) == 0) return at;
    return std::string::npos;
}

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

bool find_manifest(const std::vector<uint8_t>& image, size_t& offset, size_t& size, std::string& error) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        error = "no Windows program";
        return false;
    }
    error = "no manifest resource";
    PeLayout pe;
    PeResources resources;
    if (!read_pe_layout(image, pe) || !read_pe_resources(image, pe, resources)) return false;
    const ResNode* manifest = first_resource(resources.root, kResourceTypeManifest);
    if (manifest == nullptr) return false;
    offset = resources.file_offset(manifest->data_rva);
    size = manifest->data.size();
    error.clear();
    return true;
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
