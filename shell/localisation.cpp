#include "shell/localisation.h"

#include <utility>

#include "archive/block_format.h"
#include "base/crc32.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/charset.h"
#include "support/disk_file.h"
#include "support/path.h"
#include "support/texts.h"

namespace zup {

namespace {

// Shared by the lookups here without a lock. localisation() hands out a reference to it, so a
// later load changes what its holders see.
Localisation g_localisation;

// The marker is "**" followed by these 11 bytes. The program holds only this shorter text, so
// that its own data is never taken for a table.
constexpr char kMarkerTail[] = "*messages**";
constexpr size_t kMarkerTailSize = sizeof(kMarkerTail) - 1;

// Reads up to 13 bytes from p without a bounds check; the search loop stops early enough to leave
// 16.
bool is_table_marker(const uint8_t* p) {
    if (p[0] != '*' || p[1] != '*') return false;
    for (size_t i = 0; i < kMarkerTailSize; ++i) {
        if (p[2 + i] != static_cast<uint8_t>(kMarkerTail[i])) return false;
    }
    return true;
}

// The archive's marker ends the search: a table must lie before the archive.
bool is_archive_marker(const uint8_t* p) {
    return p[0] == kMarker0 && p[1] == kMarker1 && p[2] == kMarker2 && p[3] == kMarker3 && p[4] == kMarker4 &&
           p[5] == kMarker5;
}

// The longest prefix of text that has at most limit bytes and ends on a character boundary.
std::string_view cut_to(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = 0;
    while (end < text.size()) {
        // Steps by whole characters: with a limit of 5, two characters of three bytes each are cut
        // after the first, at 3.
        const size_t next = char_next(text, end);
        if (next > limit) break;
        end = next;
    }
    return text.substr(0, end);
}

std::string translate_string_resource(std::string_view text) {
    return lookup_translation(g_localisation.table, text, {}, kTextKindString, kStringTextCapacity);
}

}  // namespace

const Localisation& localisation() { return g_localisation; }

bool find_translation_table(const std::string& path, std::string& raw) {
    raw.clear();
    DiskFile file;
    // A file that can't be opened just means no table, so nothing is reported.
    file.set_report_errors(false);
    if (!file.open(path, {}, false, true)) return false;
    std::string buffer(kTableSearchRead, '\0');
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    int64_t found = -1;
    bool archive_reached = false;
    for (int round = 0; round < kTableSearchRounds && found < 0 && !archive_reached; ++round) {
        const int64_t start = file.tell();
        const int32_t count = file.read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        // The cast keeps the comparison signed, so a negative count ends the search too instead of
        // passing as a huge number.
        if (count < static_cast<int32_t>(kTableSearchOverlap)) break;
        for (int32_t i = 0; i <= count - static_cast<int32_t>(kTableSearchOverlap); ++i) {
            if (is_table_marker(bytes + i)) {
                found = start + i;
                break;
            }
            if (is_archive_marker(bytes + i)) {
                archive_reached = true;
                break;
            }
        }
        // The next read overlaps this one by 16 bytes, so a marker across the boundary is seen.
        if (!file.seek(start + count - static_cast<int64_t>(kTableSearchOverlap))) break;
    }
    // The search has read past the marker, so go back to it; the raw table starts with the marker
    // itself.
    if (found < 0 || !file.seek(found)) return false;
    raw.resize(kTableMaxSize);
    const int32_t count = file.read(raw.data(), static_cast<uint32_t>(raw.size()));
    raw.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return !raw.empty();
}

// Decoding ends at the first zero byte, so whatever the read picked up after it is dropped. Real
// line breaks become form feeds that separate entries, while an escaped \n becomes a line break
// inside a text. This order lets a text hold line breaks without ending its entry.
std::string decode_translation_table(std::string_view raw) {
    std::string table;
    table.reserve(raw.size());
    for (size_t i = 0; i < raw.size() && raw[i] != '\0'; ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            const char escaped = next == 'n'    ? '\n'
                                 : next == 'r'  ? '\r'
                                 : next == 't'  ? '\t'
                                 : next == '"'  ? '"'
                                 : next == '\\' ? '\\'
                                                : '\0';
            // An unknown escape keeps its backslash, and the next character is then handled as
            // usual.
            if (escaped != '\0') {
                table += escaped;
                ++i;
                continue;
            }
        }
        table += (c == '\r' || c == '\n') ? '\f' : c;
    }
    return table;
}

// The three parts run through one checksum with no separator between them. Kind and context are
// part of the key, so the same text can have different translations in different dialogs.
std::string translation_key(char kind, std::string_view context, std::string_view text) {
    uint32_t crc = crc32_update(0xFFFFFFFFu, &kind, 1);
    crc = crc32_update(crc, context.data(), context.size());
    crc = crc32_update(crc, text.data(), text.size());
    // Eight lower-case hex digits. By hand: snprintf would bring the C library's whole
    // formatter (about 25 KiB with its floating-point conversions) into the Windows stubs.
    crc = ~crc;
    std::string key(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4) key[i] = "0123456789abcdef"[crc & 15];
    return key;
}

std::string lookup_translation(std::string_view table, std::string_view text, std::string_view context, char kind,
                               size_t capacity) {
    // The capacity counts a terminating zero, so 256 allows 255 bytes of text; zero gives an empty
    // result.
    const size_t limit = capacity > 0 ? capacity - 1 : 0;
    if (table.empty()) return std::string(cut_to(text, limit));
    const std::string key = translation_key(kind, context, text);
    size_t pos = 0;
    while (pos < table.size()) {
        // The second compare would throw if pos + 8 lay past the end; it runs only after eight
        // characters have matched, which rules that out.
        if (table.compare(pos, 8, key) == 0 && table.compare(pos + 8, 2, "=\"") == 0) {
            const size_t start = pos + 10;
            const size_t end = table.find('\f', start);
            // Up to the entry's end, or 255 bytes of the last entry; the text ends at the last
            // quote, so that quotes inside it stay.
            std::string_view copy = end == std::string_view::npos ? table.substr(start, 255)
                                                                  : table.substr(start, end - start);
            // For an entry holding "Say "Hi"" the last quote is the closing one, leaving Say "Hi".
            const size_t quote = copy.rfind('"');
            if (quote != std::string_view::npos) copy = copy.substr(0, quote);
            return std::string(cut_to(copy, limit));
        }
        pos = table.find('\f', pos);
        if (pos == std::string_view::npos) break;
        while (pos < table.size() && table[pos] == '\f') ++pos;
    }
    return std::string(cut_to(text, limit));
}

void set_localisation_table(std::string table) {
    g_localisation.table = std::move(table);
    // With an empty table the translator is removed. Otherwise it reads the shared table at each
    // call, so replacing the table needs no other step.
    set_text_translator(g_localisation.table.empty() ? nullptr : translate_string_resource);
}

void load_localisation(const std::string& path) {
    std::string file = path;
    if (name_part(path) == 0) {
        // A bare name lies beside the running executable.
        const std::string module = platform::module_path();
        if (name_part(module) == 0) return;
        file = get_folder_part(module) + path;
    }
    std::string raw;
    // If no table is found, the one already set stays.
    if (find_translation_table(file, raw)) set_localisation_table(decode_translation_table(raw));
    // Must follow the table's installation, since the second test looks in it. Without an entry
    // the lookup returns LTR, which means left to right.
    g_localisation.right_to_left = platform::has_dialog_resource("RTL") ||
                                   translate("LTR", "LTR", kTextKindDialog) == "RTL";
}

std::string translate(std::string_view text, std::string_view context, char kind, size_t capacity) {
    return lookup_translation(g_localisation.table, text, context, kind, capacity);
}

// "120*110" gives 120 percent across and 110 down. An entry without a star leaves the default
// scale.
DialogScale parse_dialog_scale(std::string_view entry) {
    DialogScale scale;
    const size_t star = entry.find('*');
    if (star == std::string_view::npos) return scale;
    // Limits the value while it is still unsigned, so a huge number can't turn negative in the
    // conversion to int.
    const auto clamp = [](uint32_t value) { return static_cast<int>(value > kMaxScale ? kMaxScale : value); };
    scale.horizontal = clamp(leading_number(entry));
    scale.vertical = clamp(leading_number(entry.substr(star + 1)));
    return scale;
}

DialogScale dialog_scale(std::string_view dialog_name) {
    // The dialog's name serves as context with no source text, so a dialog without an entry yields
    // nothing to parse and keeps the default scale.
    return parse_dialog_scale(translate({}, dialog_name, kTextKindDialog));
}

DialogLayout dialog_layout(const DialogScale& scale, const Rect& window, const Rect& client, int dialog_frame_height) {
    DialogLayout layout;
    layout.scale = scale;
    layout.window = window;
    layout.border_width = window.width() + 1 - client.width();
    layout.border_height = window.height() + 1 - client.height();
    layout.frame_height = dialog_frame_height;
    return layout;
}

// Only the client area is scaled; the borders are added unchanged. A client width of 300 at 120
// percent with a border of 7 gives 367.
Rect scaled_dialog_size(const DialogLayout& layout, const Rect& client) {
    Rect size;
    size.right = client.width() * layout.scale.horizontal / 100 + layout.border_width;
    size.bottom = client.height() * layout.scale.vertical / 100 + layout.border_height;
    return size;
}

// Expects the child in the same coordinates as the window and returns it relative to the client
// area. With the window at 100, a border width of 6 and 150 percent, a child at 163 lands at (163
// - 100 - 3) * 150 / 100 = 90.
Rect scaled_child_rect(const DialogLayout& layout, const Rect& child) {
    // Taking the frame height off the total leaves the part above the client area.
    const int border_height = layout.border_height - layout.frame_height;
    Rect rect;
    rect.left = (child.left - layout.window.left - layout.border_width / 2) * layout.scale.horizontal / 100;
    rect.top = (child.top - layout.window.top - border_height) * layout.scale.vertical / 100;
    rect.right = rect.left + (child.width() + 1) * layout.scale.horizontal / 100;
    rect.bottom = rect.top + (child.height() + 1) * layout.scale.vertical / 100;
    return rect;
}

}  // namespace zup
