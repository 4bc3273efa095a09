// The one reader of Windows programs behind --elevate and --version-info, on a small PE image
// made here: a manifest found in the resource tree and patched in place, a version resource added
// and read back with the manifest still found in the rewritten tree, and damaged images refused
// without a read past their end (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "pack/pe_image.h"
#include "pack/pe_version.h"
#include "pack/stub_patch.h"

namespace zup {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPeHeader = 0x40;
constexpr size_t kOptional = kPeHeader + 24;
constexpr size_t kDirectories = kOptional + 112;
constexpr size_t kSectionTable = kOptional + 240;
constexpr size_t kSectionFile = 0x200;
constexpr uint32_t kSectionRva = 0x1000;
// Offsets within the resource section: the root, the name and language levels, the data entry,
// the manifest.
constexpr size_t kNameDir = 0x18, kLanguageDir = 0x30, kDataEntry = 0x48, kManifestAt = 0x58;

const std::string kManifest =
    "<assembly><requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/></assembly>";

void put16(Bytes& b, size_t at, uint32_t v) { store_le16(&b[at], uint16_t(v)); }
void put32(Bytes& b, size_t at, uint32_t v) { store_le32(&b[at], v); }

// A 64-bit PE image with one section, .rsrc, holding a manifest (type 24, name 1, US English).
Bytes make_image() {
    Bytes b(kSectionFile + 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, kPeHeader);
    b[kPeHeader] = 'P';
    b[kPeHeader + 1] = 'E';
    put16(b, kPeHeader + 4, 0x8664);
    put16(b, kPeHeader + 6, 1);      // sections
    put16(b, kPeHeader + 20, 240);   // optional header size
    put16(b, kOptional, 0x20B);
    put32(b, kOptional + 32, 0x1000);  // section alignment
    put32(b, kOptional + 36, 0x200);   // file alignment
    put32(b, kOptional + 56, 0x2000);  // image size
    put32(b, kOptional + 108, 16);     // data directories
    put32(b, kDirectories + 2 * 8, kSectionRva);
    put32(b, kDirectories + 2 * 8 + 4, 0x200);
    std::memcpy(&b[kSectionTable], ".rsrc", 5);
    put32(b, kSectionTable + 8, 0x200);
    put32(b, kSectionTable + 12, kSectionRva);
    put32(b, kSectionTable + 16, 0x200);
    put32(b, kSectionTable + 20, kSectionFile);
    const size_t r = kSectionFile;
    const auto directory = [&](size_t at, uint32_t id, uint32_t target) {
        put16(b, r + at + 14, 1);  // one numbered entry
        put32(b, r + at + 16, id);
        put32(b, r + at + 20, target);
    };
    directory(0, kResourceTypeManifest, 0x80000000u | kNameDir);
    directory(kNameDir, 1, 0x80000000u | kLanguageDir);
    directory(kLanguageDir, 0x409, kDataEntry);
    put32(b, r + kDataEntry, kSectionRva + kManifestAt);
    put32(b, r + kDataEntry + 4, uint32_t(kManifest.size()));
    std::memcpy(&b[r + kManifestAt], kManifest.data(), kManifest.size());
    return b;
}

std::string manifest_of(const Bytes& image) {
    size_t offset = 0, size = 0;
    std::string error;
    if (!find_manifest(image, offset, size, error)) return "(none: " + error + ")";
    return std::string(image.begin() + ptrdiff_t(offset), image.begin() + ptrdiff_t(offset + size));
}

TEST(PeImage, ManifestIsFoundAndAsksForAdministratorInPlace) {
    Bytes image = make_image();
    EXPECT_EQ(manifest_of(image), kManifest);
    std::string error;
    ASSERT_TRUE(require_administrator(image, error)) << error;
    std::string expected = kManifest;
    expected.replace(expected.find("level="), 28, "level=\"requireAdministrator\"");
    EXPECT_EQ(manifest_of(image), expected);
    EXPECT_EQ(image.size(), make_image().size());
}

TEST(PeImage, VersionResourceIsAddedBesideTheManifest) {
    Bytes image = make_image();
    std::string error;
    const VersionStrings strings = {{"ProductName", "Zup Test"}, {"ProductVersion", "1.2.3"}};
    ASSERT_TRUE(set_version_resource(image, strings, error)) << error;
    VersionStrings back;
    ASSERT_TRUE(read_version_resource(image, back));
    EXPECT_EQ(back, strings);
    // The tree was written again: the manifest is still found, and still patched in place.
    EXPECT_EQ(manifest_of(image), kManifest);
    ASSERT_TRUE(require_administrator(image, error)) << error;
    EXPECT_NE(manifest_of(image).find("requireAdministrator"), std::string::npos);
}

// Damage that points the readers outside the image or the section, or around in circles.
struct Damage {
    const char* what;
    size_t at;  // offset in the image; the image is cut here when value is kCut
    uint32_t value;
};
constexpr uint32_t kCut = 0xFFFFFFFFu;
const Damage kDamages[] = {
    {"cut inside the PE header", kPeHeader + 10, kCut},
    {"cut inside the section table", kSectionTable + 20, kCut},
    {"cut inside the resource tree", kSectionFile + kNameDir + 4, kCut},
    {"PE header beyond the file", 0x3C, 0x7FFFFFF0u},
    {"resources at an address no section holds", kDirectories + 2 * 8, 0x9000},
    {"section's bytes beyond the file", kSectionTable + 16, 0x10000},
    {"entry count beyond the section", kSectionFile + 14, 0xFFFF},
    {"directory beyond the section", kSectionFile + 20, 0x80000000u | 0x7FF0},
    {"directory that holds itself", kSectionFile + kNameDir + 20, 0x80000000u | kNameDir},
    {"data entry beyond the section", kSectionFile + kLanguageDir + 20, 0x1FF8},
    {"data address before the tree", kSectionFile + kDataEntry, 0x10},
    {"data longer than the section", kSectionFile + kDataEntry + 4, 0x7FFFFFFFu},
    {"name beyond the section", kSectionFile + 16, 0x80000000u | 0x7FFE},
};

TEST(PeImage, DamagedImagesAreRefusedWithoutReadingPastThem) {
    for (const Damage& d : kDamages) {
        Bytes image = make_image();
        if (d.value == kCut)
            image.resize(d.at);
        else
            put32(image, d.at, d.value);
        const Bytes before = image;
        size_t offset = 0, size = 0;
        std::string error;
        EXPECT_FALSE(find_manifest(image, offset, size, error)) << d.what;
        EXPECT_FALSE(require_administrator(image, error)) << d.what;
        EXPECT_FALSE(set_version_resource(image, {{"ProductName", "X"}}, error)) << d.what;
        EXPECT_EQ(image, before) << d.what << ": a refused image was changed";
        VersionStrings strings;
        EXPECT_FALSE(read_version_resource(image, strings)) << d.what;
    }
}

}  // namespace
}  // namespace zup
