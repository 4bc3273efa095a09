// The VERSIONINFO resource of a Windows self-extractor: what Explorer's properties dialog shows
// (product, version, company). zup-pack writes it into its copy of the stub; zup reads it back.
//
// The resource tree (.rsrc) is read whole, the version entry added or replaced, and the tree
// written again in the same section; the sections after it (the relocations) move up by the
// growth, and the header's image size and data directories follow.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/version_strings.h"

namespace zup {

// Parses zup-pack's --version-info text: Key=value pairs separated by commas (a comma belongs
// to the value unless a Key= follows it). Short keys Product, Version, Company, Description,
// Copyright, FileVersion, Comments, Trademarks, InternalName, OriginalFilename name the
// standard strings; Version gives ProductVersion and FileVersion, and the product name stands in
// for a missing FileDescription (what Explorer shows first). False with error for an
// unknown key, an empty text or a pair without '='.
bool parse_version_info(const std::string& text, VersionStrings& strings, std::string& error);

// Adds (or replaces) the version resource of the PE image. False with error when the image is
// no PE file or its layout leaves no room to grow the resources.
bool set_version_resource(std::vector<uint8_t>& image, const VersionStrings& strings, std::string& error);

// The version strings of a PE image (the self-extractor's stub part); false when it has none.
bool read_version_resource(const std::vector<uint8_t>& image, VersionStrings& strings);

}  // namespace zup
