#include "pack/stub_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archive/block_format.h"
#include "pack/utf8_path.h"

namespace zup {

namespace fs = std::filesystem;

namespace {

constexpr BuiltInStub kBuiltInStubs[] = {
    {"linux", "zupsfx", "linux"}, {"win32", "zupsfx.exe", "win32"}, {"win64", "zupsfx64.exe", "win64"}};

}  // namespace

size_t find_archive_marker(const std::vector<uint8_t>& data) {
    const size_t end = std::min(data.size(), kMarkerScanLimit);
    for (size_t at = 0; at + size_t(kMarkerSize) <= end; ++at)
        if (is_marker(&data[at])) return at;
    return std::string::npos;
}

bool is_windows_program(const std::vector<uint8_t>& head) {
    return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
}

bool is_program(const std::vector<uint8_t>& head) {
    return is_windows_program(head) ||
           (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
}

bool is_stub_file(const std::string& utf8_path) {
    std::ifstream in(path_from_utf8(utf8_path), std::ios::binary);
    std::vector<uint8_t> head(kMarkerScanLimit);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return is_program(head) && find_archive_marker(head) == std::string::npos;
}

const BuiltInStub* built_in_stub(const std::string& kind) {
    for (const BuiltInStub& stub : kBuiltInStubs)
        if (kind == stub.kind) return &stub;
    return nullptr;
}

bool find_built_in_stub(const BuiltInStub& stub, const std::string& tools_folder, std::string& path,
                        std::string& error) {
    const fs::path tools = path_from_utf8(tools_folder);
    const fs::path places[] = {tools.parent_path() / "share" / "zupsfx" / stub.file,
                               tools.parent_path() / stub.build_folder / stub.file};
    for (const fs::path& place : places) {
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) {
            path = utf8_of(place);
            return true;
        }
    }
    error = std::string("the ") + stub.kind + " stub is not installed (looked for " + utf8_of(places[0]) + " and " +
            utf8_of(places[1]) + "); give its path: --sfx STUB";
    return false;
}

}  // namespace zup
