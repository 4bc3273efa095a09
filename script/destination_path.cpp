// Path and SavePath: the default destination and the remembered one.
#include "script/setup_script.h"
#include "support/path.h"

namespace zup {

namespace {
constexpr size_t kMaxPath = 1023;
}

std::string saved_value_name(std::string_view path) {
    // Percent-encoded, so that two folders never share a name: '%' itself, '=' (which ends the
    // name in the POSIX store), the separators and control characters.
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : path) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (c == '%' || c == '=' || c == ':' || c == '\\' || c == '/' || byte < 0x20 || byte == 0x7F) {
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 15];
        } else {
            name += c;
        }
    }
    return name;
}

std::string legacy_saved_value_name(std::string_view path) {
    // Earlier versions turned ':', '\\' and '/' into '%'. Such a name still answers for the path
    // when no other folder could have given it: one kind of separator, ':' only after a drive
    // letter, and none of the characters today's name encodes besides those.
    const std::string name = saved_value_name(path);
    const bool slash = path.find('/') != std::string_view::npos;
    const bool backslash = path.find('\\') != std::string_view::npos;
    const bool stray_colon = path.find(':') < 1 || path.find(':', 2) != std::string_view::npos;
    std::string legacy;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            legacy += name[i];
            continue;
        }
        const std::string_view code = std::string_view(name).substr(i + 1, 2);
        if (code != "2F" && code != "5C" && code != "3A") return {};
        legacy += '%';
        i += 2;
    }
    return (slash && backslash) || stray_colon ? std::string() : legacy;
}

void apply_path_command(ScriptState& state, const std::string& value, SetupActions& actions) {
    std::string_view rest = value;
    if (!rest.empty() && rest[0] == '"') rest.remove_prefix(1);
    const std::string text(rest);
    std::string result;
    switch (platform::classify_path_value(text)) {
    case platform::PathForm::current_folder:
        result = text.substr(2);
        break;
    case platform::PathForm::as_is:
        result = text;
        break;
    case platform::PathForm::program_files:
        // Without a program files folder the name stays relative to the current folder.
        result = actions.program_files_folder();
        if (!result.empty() && !is_separator(result.back())) result += '\\';
        result += text;
        break;
    }
    const size_t quote = result.rfind('"');
    if (quote != std::string::npos && quote + 1 == result.size()) result.pop_back();
    if (result.size() > kMaxPath) result.resize(kMaxPath);

    state.script_path = result;
    if (state.save_path) {
        std::string saved;
        const std::string legacy = legacy_saved_value_name(result);
        if ((actions.load_saved_path(saved_value_name(result), saved) ||
             (!legacy.empty() && actions.load_saved_path(legacy, saved))) &&
            !saved.empty())
            result = saved.substr(0, kMaxPath);
    }
    state.destination = result;
    state.destination_list.push_back(state.script_path);
    if (result != state.script_path) state.destination_list.push_back(result);
}

void save_destination(const ScriptState& state, const std::string& destination, SetupActions& actions) {
    if (!state.save_path || state.script_path.empty()) return;
    actions.store_saved_path(saved_value_name(state.script_path), destination);
}

}  // namespace zup
