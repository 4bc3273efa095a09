// Setup actions that are recorded instead of performed, for the phase tests.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "script/setup_script.h"
#include "unit/test_frontend.h"

namespace zup::testing {

class RecordingActions : public SetupActions {
public:
    std::string program_files_folder() override { return program_files; }
    bool load_saved_path(const std::string& name, std::string& value) override {
        loads.push_back(name);
        const auto found = saved.find(name);
        if (found == saved.end()) return false;
        value = found->second;
        return true;
    }
    void store_saved_path(const std::string& name, const std::string& value) override { saved[name] = value; }
    void run_program(const std::string& command, bool presetup, bool temp_mode, Frontend*) override {
        calls.push_back(std::string(presetup ? "presetup " : "setup ") + (temp_mode ? "(wait) " : "") + command);
    }
    void delete_matching(const std::string& value) override { calls.push_back("delete " + value); }
    void create_shortcut(const ScriptFields& fields) override {
        std::string call = "shortcut";
        for (const std::string& field : fields) call += "|" + field;
        calls.push_back(call);
    }
    bool create_temp_folder(std::string& name) override {
        if (!temp_folder_works) return false;
        name = "/tmp/ZupSFX" + std::to_string(temp_folders++);
        calls.push_back("mkdir " + name);
        return true;
    }
    void remove_temp_folder(const std::string& name) override { calls.push_back("rmtree " + name); }

    std::string program_files = "/programs/";
    std::map<std::string, std::string> saved;
    std::vector<std::string> loads, calls;
    int temp_folders = 0;
    bool temp_folder_works = true;
};

// Answers the TempMode question from a fixed answer and records what was asked.
class RecordingUi : public NullFrontend {
public:
    bool ask_temp_mode(const std::string& question, const std::string& title) override {
        questions.push_back(question + "|" + title);
        return answer;
    }

    bool answer = true;
    std::vector<std::string> questions;
};

}  // namespace zup::testing
