// The line reader, the value splitter and the text blocks of the setup script.
#include "platform/process.h"
#include "script/setup_script.h"

namespace zup {

std::string expand_environment(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < kMaxScriptValue) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        const size_t close = text.find('%', i + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        const std::string name(text.substr(i + 1, close - i - 1));
        const std::string value = name.empty() ? std::string() : platform::get_environment(name);
        if (value.empty()) {
            // Unknown: the name stays as written, and its closing '%' may open the next one.
            out += '%';
            out += name;
            i = close;
        } else {
            out += value;
            i = close + 1;
        }
    }
    if (out.size() > kMaxScriptValue) out.resize(kMaxScriptValue);
    return out;
}

size_t read_script_line(std::string_view text, size_t pos, ScriptLine& line, bool want_value) {
    line.name.clear();
    line.value.clear();
    line.has_value = false;
    if (pos == std::string_view::npos || pos >= text.size() || text[pos] == '\0') return std::string_view::npos;
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    // Longer lines are cut; the rest of the line is skipped.
    std::string_view raw = text.substr(pos, std::min(end - pos, kMaxScriptLine));
    size_t next = end;
    if (next < text.size() && text[next] == '\n') {
        ++next;
    } else if (next < text.size() && text[next] == '\r') {
        // CR LF: the character after a CR belongs to the line end, unless the CR ends the text.
        next += next + 1 < text.size() ? 2 : 1;
    }
    const size_t equals = want_value ? raw.find('=') : std::string_view::npos;
    if (equals == std::string_view::npos) {
        line.name.assign(raw);
    } else {
        line.name.assign(raw.substr(0, equals));
        line.has_value = true;
        line.value = expand_environment(raw.substr(equals + 1));
    }
    return next;
}

size_t split_field(std::string_view value, size_t pos, std::string& field) {
    field.clear();
    if (pos == std::string_view::npos || pos >= value.size()) return std::string_view::npos;
    const size_t start = pos;
    bool quoted = false;
    size_t i = pos;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '"') {
            if (i + 1 < value.size() && value[i + 1] == '"') {
                // "" at the start of a field followed by its end is an empty quoted section.
                if (!quoted && i == start && (i + 2 == value.size() || value[i + 2] == ',')) {
                    i += 2;
                    continue;
                }
                field += '"';
                i += 2;
                continue;
            }
            if (quoted) {
                quoted = false;
            } else if (value.find('"', i + 1) != std::string_view::npos) {
                quoted = true;
            } else {
                field += '"';  // a lone opening quote stays in the text
            }
            ++i;
            continue;
        }
        if (c == ',' && !quoted) {
            ++i;
            while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
            return i;
        }
        field += c;
        ++i;
    }
    return value.size();
}

ScriptFields split_fields(std::string_view value) {
    ScriptFields fields;
    size_t pos = 0;
    for (std::string& field : fields) pos = split_field(value, pos, field);
    return fields;
}

std::string read_text_block(std::string_view text, size_t pos) {
    std::string block;
    ScriptLine line;
    while (pos != std::string_view::npos) {
        const size_t next = read_script_line(text, pos, line, false);
        if (next == std::string_view::npos) break;
        pos = next;
        const std::string& content = line.name;
        if (block.empty() && !content.empty() && content[0] == '{') continue;
        if (!content.empty() && content[0] == '}') break;
        size_t kept = content.size();
        while (kept > 0 && content[kept - 1] == ' ') --kept;
        // The block ends early rather than grow past its limit.
        if (block.size() + kept + 2 > kMaxTextBlock) break;
        block.append(content, 0, kept);
        // Trailing spaces of the whole text go, as when the line itself is blank.
        while (!block.empty() && block.back() == ' ') block.pop_back();
        block += "\r\n";
    }
    return block;
}

void unescape_message(std::string& text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
            text[out++] = text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
}

}  // namespace zup
