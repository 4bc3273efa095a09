// Paths kept as UTF-8 strings (the tools' arguments are UTF-8 whatever the system's code page,
// platform::utf8_arguments), turned into the library's paths where files are opened.
#pragma once
#include <filesystem>
#include <string>

namespace zup {

inline std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace zup
