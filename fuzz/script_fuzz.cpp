// Arbitrary bytes as a setup script: every phase in the order of a run with the actions recorded
// (nothing runs, nothing is written), then the texts through the HTML conversions the front ends
// use, and the pure splitters over every value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "unit/test_frontend.h"
#include "html/html_text.h"
#include "platform/setup.h"
#include "script/setup_script.h"
#include "support/charset.h"
#include "support/path.h"

namespace {

class RecordedActions : public zup::SetupActions {
public:
    std::string program_files_folder() override { return "/programs/"; }
    bool load_saved_path(const std::string& name, std::string& value) override {
        if (name.size() % 3 != 0) return false;
        value = "/saved/" + name.substr(0, 16);
        return true;
    }
    void store_saved_path(const std::string& name, const std::string& value) override {
        // One name per path: no character that ends a name or separates folders survives.
        if (name.find_first_of("=:/\\\n") != std::string::npos) __builtin_trap();
        record(name + value);
    }
    void run_program(const std::string& command, bool, bool, zup::Frontend*) override {
        record(command);
        zup::platform::split_windows_command(command);
        zup::platform::split_posix_command(command);
    }
    void delete_matching(const std::string& value) override {
        // Only masks that stay in the destination reach the action.
        if (!zup::stays_inside(value)) __builtin_trap();
        record(value);
    }
    void create_shortcut(const zup::ScriptFields& fields) override {
        if (!zup::stays_inside(fields[2]) || !zup::stays_inside(fields[4])) __builtin_trap();
        std::string target, arguments;
        zup::shortcut_target(fields[1], [](const std::string& name) { return name.size() % 2 == 0; }, target,
                             arguments);
        record(zup::shortcut_link_name(fields[1], fields[4], ".lnk") + target + arguments);
    }
    bool create_temp_folder(std::string& name) override {
        name = "/tmp/ZupSFX0";
        return true;
    }
    void remove_temp_folder(const std::string& name) override { record(name); }

    size_t recorded = 0;

private:
    void record(const std::string& text) {
        recorded += text.size();
        // The reader's limits hold for everything a command receives.
        if (text.size() > 3 * zup::kMaxScriptValue) __builtin_trap();
    }
};

// Answers the TempMode question by the length of its text; lines are dropped, other questions refused.
class AnsweringUi : public zup::testing::NullFrontend {
public:
    bool ask_temp_mode(const std::string& question, const std::string& title) override {
        return (question.size() + title.size()) % 2 == 0;
    }
};

// What a terminal is given of a text holds no control character but line breaks and tabs.
void check_visible(const std::string& text) {
    const std::string shown = zup::visible_text(text);
    for (size_t i = 0; i < shown.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(shown[i]);
        const bool layout = c == '\n' || c == '\t' || (c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n');
        if ((c < 0x20 && !layout) || c == 0x7F) __builtin_trap();
        if (c == 0xC2 && i + 1 < shown.size() && static_cast<uint8_t>(shown[i + 1]) < 0xA0) __builtin_trap();
    }
}

void check_text(const std::string& text) {
    if (text.size() > 65535 * 8) __builtin_trap();
    check_visible(zup::plain_text_for_display(text));
    zup::build_html_document(text, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte: how the run was started.
    const uint8_t flags = data[0];
    const std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
    zup::ScriptState state;
    if (flags & 1) {
        state.silent_mode = 1;
        state.silent_from_command_line = true;
    }
    if (flags & 2) state.command_tail = " -s extra";
    RecordedActions actions;
    AnsweringUi ui;
    using zup::ScriptPhase;
    for (ScriptPhase phase : {ScriptPhase::scan, ScriptPhase::dialog, ScriptPhase::license, ScriptPhase::prepare,
                              ScriptPhase::presetup, ScriptPhase::delete_files, ScriptPhase::shortcut}) {
        zup::run_script_phase(state, script, phase, &ui, actions);
        if (state.license_text) {
            if (state.license_text->size() > zup::kMaxTextBlock) __builtin_trap();
            check_text(*state.license_text);
        }
    }
    if (state.text_html) {
        // Text lines join into no more than one block.
        if (state.text_html->size() > zup::kMaxTextBlock) __builtin_trap();
        check_text(*state.text_html);
    }
    if (state.title) check_visible(*state.title);
    zup::save_destination(state, "/chosen", actions);
    if (state.run_status == zup::RunStatus::running)
        zup::run_script_phase(state, script, ScriptPhase::setup, nullptr, actions);
    zup::remove_temp_folder(state, actions);
    if (state.destination.size() > 1023 && state.destination != "/tmp/ZupSFX0") __builtin_trap();
    return 0;
}
