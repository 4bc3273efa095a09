// A block of switches in the Linux stub's image that zup-pack sets in the copy it writes: the
// marker, then one '0' or '1' per flag. The stub file itself is never changed.
#pragma once
#include <cstddef>

namespace zup {

inline constexpr char kStubFlagsMarker[] = "\x7fZUPSFX-STUB-FLAGS:";
inline constexpr size_t kStubFlagsMarkerSize = sizeof(kStubFlagsMarker) - 1;
inline constexpr size_t kStubFlagCount = 8;
// --require-root: the stub installs nothing unless it runs as root.
inline constexpr size_t kStubFlagRequireRoot = 0;

}  // namespace zup
