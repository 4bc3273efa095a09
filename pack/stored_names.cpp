#include "pack/stored_names.h"

#include "archive/block_format.h"
#include "pack/archive_writer.h"
#include "support/charset.h"

namespace zup {

void stored_name_forms(const std::string& utf8_name, std::string& oem, std::u16string& wide) {
    wide.clear();
    if (is_plain_ascii(utf8_name)) {
        oem = utf8_name;
        return;
    }
    // By way of UTF-16, so that the packer reads UTF-8 names whatever the ANSI code page is.
    wide = utf8_to_wide(utf8_name, utf8_name.size() + 1);
    std::string ansi;
    wide_to_ansi(wide, ansi, wide.size() * 4 + 1);
    oem = ansi_to_oem(ansi);
}

std::string stored_name_problem(const std::string& utf8_name) {
    std::string oem;
    std::u16string wide;
    stored_name_forms(utf8_name, oem, wide);
    const size_t length = wide.empty() ? oem.size() : wide.size();
    if (length > static_cast<size_t>(kMaxNameLength) || oem.size() > static_cast<size_t>(kMaxNameLength))
        return "it is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (!wide.empty() && oem.size() + 1 + encode_packed_name(oem, wide).size() > static_cast<size_t>(kMaxNameField))
        return "its stored form is longer than " + std::to_string(kMaxNameField) + " bytes";
    return std::string();
}

}  // namespace zup
