#include "support/password.h"

#include "platform/codepage.h"

namespace zup {

Secret take_password(std::string& text) {
    // Only the first 127 bytes count. They never need more than 127 units, surrogate pairs
    // included; the derivation takes at most the first 127 units in any case.
    if (text.size() > size_t(kMaxPasswordLength)) {
        secure_wipe(text.data() + kMaxPasswordLength, text.size() - kMaxPasswordLength);
        text.resize(size_t(kMaxPasswordLength));
    }
    std::u16string converted;
    converted.reserve(2 * kMaxPasswordLength + 2);  // one buffer, wiped below
    platform::ansi_to_utf16(text, converted, 2 * kMaxPasswordLength + 2);
    Secret password;
    for (size_t i = 0; i < converted.size() && i < size_t(kMaxPasswordLength) && converted[i] != 0; ++i)
        password.append_unit(converted[i]);
    secure_wipe(converted.data(), converted.size() * sizeof(char16_t));
    secure_wipe(text.data(), text.size());
    text.clear();
    return password;
}

}  // namespace zup
