#include "pack/volume_files.h"

#include "support/path.h"

namespace zup {

std::vector<std::string> volume_file_names(const std::string& output, size_t count, bool old_names) {
    std::vector<std::string> names;
    std::string name = output;
    if (!old_names && count > 1) {
        // A name that already carries a ".partN" number keeps it; any other gets ".part1", so
        // that the number the extractor counts up is that one and not a digit of the name.
        const size_t base = name_part(name);
        bool numbered = false;
        for (size_t at = name.find(".part", base); at != std::string::npos; at = name.find(".part", at + 1))
            if (at + 5 < name.size() && name[at + 5] >= '0' && name[at + 5] <= '9') numbered = true;
        if (!numbered) {
            const size_t dot = get_extension(name);
            name.insert(dot == std::string::npos ? name.size() : dot, ".part1");
        }
    }
    for (size_t i = 0; i < count; ++i) {
        names.push_back(name);
        next_volume_name(name, old_names);
    }
    return names;
}

}  // namespace zup
