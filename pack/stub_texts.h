// What a translator needs of a stub: every English dialog text and string it shows, with the
// key the translation table files it under, and the table itself made ready for zup-pack.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zup {

struct StubText {
    char kind;            // kTextKindDialog or kTextKindString
    std::string context;  // the dialog's resource name; empty for strings
    std::string text;     // the English text (UTF-8)
    int id = 0;           // the string's id
};

// The captions and control texts of the dialog resources and the string table of a Windows stub
// (a PE image); for a Linux stub (ELF), which has no resources, the built-in string table. False,
// with a reason, for anything else and for a PE image whose resources cannot be read.
bool read_stub_texts(const std::vector<uint8_t>& stub, std::vector<StubText>& texts, std::string& error);

// A translation table ready to go between the stub and the archive: the marker line put in
// front when the file lacks it. False, with a reason, for a table the stub would not read whole
// (longer than 64 KiB or holding a NUL byte).
bool prepare_translation_table(std::vector<uint8_t>& table, std::string& error);

// The table's first line.
std::string translation_table_marker();
// A text as it is written between the quotes of an entry: \n \r \t \" \\ escaped.
std::string escape_table_text(const std::string& text);

}  // namespace zup
