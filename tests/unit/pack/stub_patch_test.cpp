/*
 * Patches small made-up program images in memory and compares the bytes or the error text. The
 * flag tests build their image around kStubFlagsMarker followed by eight digits, and the elevation
 * test uses images that must be refused.
 */
#include "pack/stub_patch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/stub_flags.h"

namespace zup {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(StubPatch, FlagIsSetInTheFlagsBlockOnly) {
    const std::string block = std::string(kStubFlagsMarker) + "00000000";
    // The escape stands in its own literal because E is a hex digit and would otherwise become
    // part of it.
    std::vector<uint8_t> stub = bytes("\x7f" "ELF....." + block + "tail");
    std::string error;
    ASSERT_TRUE(set_stub_flag(stub, kStubFlagRequireRoot, error)) << error;
    const std::string patched(stub.begin(), stub.end());
    // Only the first of the eight digits changes, from 0 to 1, and the length stays the same.
    EXPECT_EQ(patched, "\x7f" "ELF....." + std::string(kStubFlagsMarker) + "10000000tail");
}

TEST(StubPatch, FlagNeedsExactlyOneBlock) {
    const std::string block = std::string(kStubFlagsMarker) + "00000000";
    // No block, two blocks, and a block cut off after two digits; each must leave the image as it
    // was.
    const std::string cases[] = {"\x7f" "ELF no block", block + block, std::string(kStubFlagsMarker) + "00"};
    for (const std::string& text : cases) {
        std::vector<uint8_t> stub = bytes(text);
        std::string error;
        EXPECT_FALSE(set_stub_flag(stub, kStubFlagRequireRoot, error));
        EXPECT_EQ(std::string(stub.begin(), stub.end()), text);
    }
}

TEST(StubPatch, ElevateNeedsAWindowsProgramWithAManifest) {
    std::string error;
    std::vector<uint8_t> elf = bytes("\x7f" "ELF level=\"asInvoker\"           ");
    EXPECT_FALSE(require_administrator(elf, error));
    EXPECT_NE(error.find("no Windows program"), std::string::npos);
    std::vector<uint8_t> mz(512, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    EXPECT_FALSE(require_administrator(mz, error));
}

}  // namespace
}  // namespace zup
