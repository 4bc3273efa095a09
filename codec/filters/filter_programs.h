// Filter programs the encoder sends in filter records, and the forward transforms whose
// effect they undo.
//
// The decoder recognises the standard filters by the length and CRC-32 of their byte code
// and then runs native code instead of interpreting. The programs made here are our own
// byte code for the same transformations; each is padded to the standard length and its
// last, never executed bits are chosen so that the CRC-32 matches too. A decoder that
// interprets the byte code and one that takes the native path therefore agree, provided the
// filter record sets the registers listed below (the native code ignores them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/filters/x64_fields.h"

namespace zup {

enum class FilterProgramKind { X86Call, X86CallJump, Delta, X64 };
// X64 is no standard filter but our own program (x64_fields.h): any decoder interprets it, ours
// recognise it by its length and CRC-32 and run native code.

// Byte code of a standard filter. With fingerprint false the padding bits stay zero, so the
// program is interpreted (for tests that compare both paths).
std::vector<uint8_t> standard_filter_code(FilterProgramKind kind, bool fingerprint = true);

// Length and CRC-32 by which the decoder recognises the filter.
uint32_t standard_filter_length(FilterProgramKind kind);
uint32_t standard_filter_crc(FilterProgramKind kind);

// Registers the record must set for the interpreted program (mask bit i: Ri):
//   X86Call, X86CallJump: R5 = 0x1000000. Blocks must be shorter than 0x3C000 bytes.
//   X64: none. Blocks must be shorter than 0x3C000 bytes; no extra data (the program finds its
//   table at 0x3C040).
//   Delta: R0 = channels, R1 = block length. Blocks must be shorter than 0x1E000 bytes and
//   hold at least `channels` bytes.
constexpr uint32_t kX86FilterMaxBlock = 0x3C000 - 1;
constexpr uint32_t kDeltaFilterMaxBlock = 0x1E000 - 1;
constexpr uint32_t kX86AddressRange = 0x1000000;

// Forward transforms over one filter block. `offset` is the block's position in its file.
// x86_encode fails (and leaves `out` unspecified) only for positions beyond 2 GiB, where the
// decoder's translation is no longer one-to-one.
bool x86_encode(const uint8_t* in, uint32_t size, uint32_t offset, bool with_jumps,
                uint8_t* out);
bool x64_encode(const uint8_t* in, uint32_t size, uint32_t offset, uint8_t* out);
void delta_encode(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

// The decoder's transforms, used by the encoder to check itself and by tests.
void x86_decode(uint8_t* data, uint32_t size, uint32_t offset, bool with_jumps);
void x64_decode(uint8_t* data, uint32_t size, uint32_t offset);
void delta_decode(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

}  // namespace zup
