// The forms a name is stored in within a file block.
#pragma once
#include <string>

namespace zup {

// The narrow (OEM) name and, when the name is not plain ASCII, its UTF-16 form for the packed
// Unicode field.
void stored_name_forms(const std::string& utf8_name, std::string& oem, std::u16string& wide);
// Why a stored name (UTF-8, '\' between components) cannot be kept whole in a file block; empty
// when it can.
std::string stored_name_problem(const std::string& utf8_name);

}  // namespace zup
