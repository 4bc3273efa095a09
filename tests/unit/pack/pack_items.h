// Pack items made from a name -> contents map, and the loader that hands each its contents: the
// setup most packer tests share.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace zup::pack_test {

using FileMap = std::map<std::string, std::vector<uint8_t>>;

// One item a file, in the map's order, each its own source; appended to items.
inline void add_items(const FileMap& files, std::vector<PackItem>& items) {
    for (const auto& [name, data] : files) {
        PackItem item;
        item.name = name;
        item.source = name;
        item.size = data.size();
        items.push_back(item);
    }
}

// Gives an item the contents of its source in files (which must outlive the loader).
inline PackLoader loader_of(const FileMap& files) {
    return [&files](const PackItem& item, std::vector<uint8_t>& out) {
        out = files.at(item.source);
        return true;
    };
}

}  // namespace zup::pack_test
