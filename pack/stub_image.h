// What a self-extractor's stub is: a Windows or a Linux program, one that already carries an
// archive, and where the stubs that come with the tools are installed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zup {

// The stubs look for the archive's marker within their first 512 KiB.
constexpr size_t kMarkerScanLimit = 0x80000;

// Offset of an archive marker within the first kMarkerScanLimit bytes of data, or npos.
size_t find_archive_marker(const std::vector<uint8_t>& data);

// A Windows program (PE image, "MZ") or a Linux one (ELF), by the first bytes of the file.
bool is_windows_program(const std::vector<uint8_t>& head);
bool is_program(const std::vector<uint8_t>& head);

// Whether the file is a program without an archive yet: one that can serve as a stub.
bool is_stub_file(const std::string& utf8_path);

// The stubs that come with the tools: the name --sfx takes, the file, and the build folder that
// makes it (a sibling of the tools' own build folder).
struct BuiltInStub {
    const char* kind;
    const char* file;
    const char* build_folder;
};
// Null when kind names none (linux, win32, win64).
const BuiltInStub* built_in_stub(const std::string& kind);

// Where the stub lies for tools in tools_folder: PREFIX/share/zupsfx beside PREFIX/bin, or the
// sibling build folder. False with error (the places looked at) when it is in neither.
bool find_built_in_stub(const BuiltInStub& stub, const std::string& tools_folder, std::string& path,
                        std::string& error);

}  // namespace zup
