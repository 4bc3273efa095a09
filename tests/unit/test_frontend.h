// A front end for tests: records every line and answers the questions from lists.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "support/report.h"

namespace zup::testing {

class ScriptedFrontend : public Frontend {
public:
    // Registered for exactly the object's lifetime. The destructor sets null and does not bring
    // back an earlier front end, so the lifetimes of two instances must not overlap.
    ScriptedFrontend() { set_frontend(this); }
    ~ScriptedFrontend() { set_frontend(nullptr); }

    void add_line(const std::string& text, bool error) override {
        lines.push_back(text);
        // An error line goes into both lists, so `lines` keeps the complete order. error_count is
        // separate and moves only through count_error().
        if (error) errors.push_back(text);
    }
    void count_error() override { ++error_count; }
    bool running() const override { return !cancelled; }
    void cancel_run() override { cancelled = true; }
    bool ask_write_retry(const std::string& message) override {
        retry_questions.push_back(message);
        // With no scripted answer left the reply is "no", so a retry loop is not kept alive by an
        // empty script.
        if (retry_answers.empty()) return false;
        const bool answer = retry_answers.front();
        retry_answers.pop_front();
        return answer;
    }
    void end_of_run() override { ended = true; }
    void pump_one_message() override {}
    bool announce_file(const std::string& name, bool skipping) override {
        add_message(skipping ? kTextSkipping : kTextExtracting, name);
        return running();
    }
    void show_progress(uint64_t, uint64_t) override {}
    bool ask_password(const std::string& file_name, std::string& password) override {
        password_questions.push_back(file_name);
        // Unlike the other answers, a password stays in the list and is given again for the next
        // question. An empty list cancels the run; an empty string at the front also returns
        // false, but without cancelling.
        if (passwords.empty()) {
            cancel_run();
            password.clear();
            return false;
        }
        password = passwords.front();
        return !password.empty();
    }
    OverwriteAnswer ask_overwrite(std::string& name, int64_t, uint32_t) override {
        overwrite_questions.push_back(name);
        if (overwrite_answers.empty()) return OverwriteAnswer::unanswered;
        const auto answer = overwrite_answers.front();
        overwrite_answers.pop_front();
        // `name` changes only for a rename. A cancel also clears running(), so later checks of the
        // run state see it.
        if (answer.first == OverwriteAnswer::rename) name = answer.second;
        if (answer.first == OverwriteAnswer::cancel) cancel_run();
        return answer.first;
    }
    bool ask_next_volume(std::string& name) override {
        // Recorded before `name` is overwritten with the answer, so the list holds the volume that
        // was asked for.
        volume_questions.push_back(name);
        if (volume_answers.empty()) return false;
        name = volume_answers.front();
        volume_answers.pop_front();
        return true;
    }

    std::vector<std::string> lines, errors, retry_questions, password_questions, overwrite_questions,
        volume_questions;
    std::deque<bool> retry_answers;
    std::deque<std::string> passwords, volume_answers;
    std::deque<std::pair<OverwriteAnswer, std::string>> overwrite_answers;
    int error_count = 0;
    bool cancelled = false;
    bool ended = false;
};

}  // namespace zup::testing
