#include "support/password.h"

#include <cstring>
#include <string_view>

#include "platform/codepage.h"

namespace zup {
namespace {

Secret convert(std::string_view text) {
    // Only the first 127 bytes count. They never need more than 127 units, surrogate pairs
    // included; the derivation takes at most the first 127 units in any case.
    if (text.size() > size_t(kMaxPasswordLength)) text = text.substr(0, size_t(kMaxPasswordLength));
    std::u16string converted;
    converted.reserve(2 * kMaxPasswordLength + 2);  // one buffer, wiped below
    platform::ansi_to_utf16(text, converted, 2 * kMaxPasswordLength + 2);
    Secret password;
    for (size_t i = 0; i < converted.size() && i < size_t(kMaxPasswordLength) && converted[i] != 0; ++i)
        password.append_unit(converted[i]);
    secure_wipe(converted.data(), converted.size() * sizeof(char16_t));
    return password;
}

}  // namespace

Secret take_password(std::string& text) {
    Secret password = convert(text);
    secure_wipe(text.data(), text.size());
    text.clear();
    return password;
}

Secret take_password_argument(char* text) {
    Secret password = convert(text);
    hide_argument(text);
    return password;
}

void hide_argument(char* text) {
    const size_t length = std::strlen(text);
    if (length == 0) return;
    secure_wipe(text, length);
    text[0] = '*';
}

}  // namespace zup
