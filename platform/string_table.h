#pragma once

namespace zup::platform {

struct StringEntry {
    int id;
    const char* text;
};

extern const StringEntry kStringTable[];
extern const int kStringTableSize;

// The built-in copy of the text, or null when the table has no such id.
const char* find_builtin_string(int id);

}  // namespace zup::platform
