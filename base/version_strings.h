// The strings of a VERSIONINFO resource (what a Windows file's properties dialog shows): read
// from the resource's data by the tools (from a stub's file) and by the Windows stub (from its
// own loaded image).
//
// The resource is a tree of blocks; each block is
//   length: 2 bytes (of the block with its children)   value_length: 2 bytes   type: 2 bytes
//   (1: the value is text, counted in UTF-16 units; 0: binary, counted in bytes)
//   key: UTF-16, zero-terminated, then padding to 4 bytes; value, padding to 4; children.
// The root (VS_VERSION_INFO) holds StringFileInfo, which holds one table per language, whose
// children are the name=value strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zup {

// Name=value pairs in the order given: ProductName, ProductVersion, CompanyName ... (UTF-8).
using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// The strings of every string table of the resource's data; false when it holds none. Reads
// nothing outside data[0, size).
bool version_block_strings(const uint8_t* data, size_t size, VersionStrings& strings);

}  // namespace zup
