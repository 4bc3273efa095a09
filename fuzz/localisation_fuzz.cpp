// Arbitrary bytes as a translation table: the decoding and the look-up of a text whose key the
// table may or may not hold. The first byte gives the length of the text looked up; the table is
// the rest, once as it is and once behind an entry head with the text's own key, so that the
// fuzzer reaches the copy of a found translation without guessing CRCs.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/localisation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t text_size = data[0] % 64 < input.size() ? data[0] % 64 : input.size();
    const std::string_view text = input.substr(0, text_size);
    const std::string_view raw = input.substr(text_size);
    const char kind = (data[0] & 0x80) != 0 ? zup::kTextKindDialog : zup::kTextKindString;
    const std::string_view context = kind == zup::kTextKindDialog ? "STARTDLG" : "";
    const size_t capacity = kind == zup::kTextKindDialog ? zup::kDialogTextCapacity : zup::kStringTextCapacity;

    const std::string table = zup::decode_translation_table(raw);
    if (table.size() > raw.size()) __builtin_trap();
    std::string out = zup::lookup_translation(table, text, context, kind, capacity);
    if (out.size() >= capacity) __builtin_trap();
    zup::parse_dialog_scale(out);

    const std::string keyed = zup::translation_key(kind, context, text) + "=\"" + std::string(raw);
    out = zup::lookup_translation(zup::decode_translation_table(keyed), text, context, kind, capacity);
    if (out.size() >= capacity) __builtin_trap();
    const zup::DialogScale scale = zup::parse_dialog_scale(out);
    if (scale.horizontal > zup::kMaxScale || scale.vertical > zup::kMaxScale) __builtin_trap();
    return 0;
}
