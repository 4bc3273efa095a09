// The 7 bytes that start every archive: "Zup!" 0x1A 0x07 0x00. Everything that looks for an
// archive in a file (the stubs in their own image, the packer, the uninstaller that must stop
// before one) compares against these.
#pragma once
#include <cstdint>

namespace zup {

constexpr int kMarkerSize = 7;

// Kept as separate byte constants and only ever compared byte by byte, so that the program
// image never holds the marker as one byte string that a scan of the executable could take for
// its archive.
constexpr uint8_t kMarker0 = 'Z';
constexpr uint8_t kMarker1 = 'u';
constexpr uint8_t kMarker2 = 'p';
constexpr uint8_t kMarker3 = '!';
constexpr uint8_t kMarker4 = 0x1A;
constexpr uint8_t kMarker5 = 0x07;
constexpr uint8_t kMarker6 = 0x00;

inline bool is_marker(const uint8_t* p) {
    return p[0] == kMarker0 && p[1] == kMarker1 && p[2] == kMarker2 && p[3] == kMarker3 &&
           p[4] == kMarker4 && p[5] == kMarker5 && p[6] == kMarker6;
}

}  // namespace zup
