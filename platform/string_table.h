#pragma once

namespace zup::platform {

struct StringEntry {
    int id;
    const char* text;
};

extern const StringEntry kStringTable[];
extern const int kStringTableSize;
// The terminal front end's texts, which the Windows resources do not hold.
extern const StringEntry kTerminalStringTable[];
extern const int kTerminalStringTableSize;

// The built-in copy of the text, or null when the table has no such id.
const char* find_builtin_string(int id);

}  // namespace zup::platform
