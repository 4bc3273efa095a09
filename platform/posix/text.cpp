/*
 * Looks strings up in the built-in table; an unknown id gives an empty string.
 */
#include "platform/string_table.h"
#include "platform/text.h"

namespace zup::platform {

std::string load_string(int id) {
    const char* text = find_builtin_string(id);
    return text != nullptr ? std::string(text) : std::string();
}

bool has_dialog_resource(const char*) { return false; }

}  // namespace zup::platform
