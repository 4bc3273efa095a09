// Translated self-extractors: the stub's side of the translation table (base/translation_table.h
// gives the format): finding the table, looking texts up, dialog scaling and direction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/translation_table.h"

namespace zup {

// Capacities (terminator included) of the buffers a translation is copied into.
constexpr size_t kStringTextCapacity = 256;
constexpr size_t kDialogTextCapacity = 1024;

struct Localisation {
    std::string table;  // decoded; empty when none was found
    bool right_to_left = false;
};

// The process-wide table.
const Localisation& localisation();

// The table's bytes from its marker on (at most kTableMaxSize), when the file has a table before
// the archive's marker.
bool find_translation_table(const std::string& path, std::string& raw);
// The raw bytes as the lookup walks them: escapes resolved, every raw CR or LF a form feed (the
// entry separator), ended at a NUL.
std::string decode_translation_table(std::string_view raw);
// "%08x" of the CRC-32 over kind, context and text.
std::string translation_key(char kind, std::string_view context, std::string_view text);
// The translation of text in a decoded table, or text itself when the table has none; at most
// capacity - 1 bytes, cut at a character boundary.
std::string lookup_translation(std::string_view table, std::string_view text, std::string_view context, char kind,
                               size_t capacity);

// Loads the table from the named file (a name without a folder lies beside the running
// executable), installs the translation of string resources and decides the direction: an "RTL"
// dialog resource or the entry for "LTR" in the dialog "LTR" reading "RTL".
void load_localisation(const std::string& path);
// Uses a decoded table directly (tests); an empty one removes the translation.
void set_localisation_table(std::string table);
// The translation through the process-wide table.
std::string translate(std::string_view text, std::string_view context, char kind,
                      size_t capacity = kDialogTextCapacity);

// ---------------------------------------------------------------------------------------------
// Dialog scaling
// ---------------------------------------------------------------------------------------------

// Percentages; a dialog is scaled when they are not both 100. Larger values are held at
// kMaxScale, so that no size overflows.
constexpr int kMaxScale = 1000;
struct DialogScale {
    int horizontal = 100;
    int vertical = 100;
    bool scaling() const { return horizontal != 100 || vertical != 100; }
};

// "H*V" in decimal digits; anything without '*' is no scaling.
DialogScale parse_dialog_scale(std::string_view entry);
// The scale entry of a dialog (the key of its name with an empty text).
DialogScale dialog_scale(std::string_view dialog_name);

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The layout of a scaled dialog, from its window and client rectangles (screen coordinates).
struct DialogLayout {
    DialogScale scale;
    Rect window;
    int border_width = 0;   // window width + 1 - client width
    int border_height = 0;  // window height + 1 - client height
    int frame_height = 0;   // the dialog frame, taken off the border for the children
};
DialogLayout dialog_layout(const DialogScale& scale, const Rect& window, const Rect& client, int dialog_frame_height);
// The dialog's new outer size (width in right, height in bottom; left and top 0).
Rect scaled_dialog_size(const DialogLayout& layout, const Rect& client);
// A child's new place in the dialog's client area, from its window rectangle.
Rect scaled_child_rect(const DialogLayout& layout, const Rect& child);

}  // namespace zup
