// A front end for tests: records every line and answers the questions from lists.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "support/frontend.h"
#include "support/password.h"

namespace zup::testing {

// Drops every line and answers every question with Cancel (TempMode with No); installs itself
// nowhere. A base for fakes that care about a few of the calls.
class NullFrontend : public Frontend {
public:
    void add_line(const std::string&, bool) override {}
    void count_error() override {}
    // Stays true even after cancel_run, which is empty here, so a derived fake that has to show
    // cancelling must override both.
    bool running() const override { return true; }
    void cancel_run() override {}
    bool ask_write_retry(const std::string&) override { return false; }
    void end_of_run() override {}
    void pump_one_message() override {}
    bool announce_file(const std::string&, bool) override { return true; }
    void show_progress(uint64_t, uint64_t) override {}
    const Secret* ask_password(const std::string&) override { return nullptr; }
    OverwriteAnswer ask_overwrite(std::string&, int64_t, uint32_t) override { return OverwriteAnswer::cancel; }
    bool ask_next_volume(std::string&) override { return false; }
    bool ask_temp_mode(const std::string&, const std::string&) override { return false; }
    void begin_program_wait() override {}
    void discard_one_message() override {}
    void end_program_wait() override {}
};

// Each question is recorded before its answer is looked up, so it shows up even when the list of
// answers is empty. Empty lists do not all act alike: a missing password cancels the run, a
// missing overwrite answer gives unanswered, and a missing retry or volume answer is a plain no.
class ScriptedFrontend : public Frontend {
public:
    ScriptedFrontend() { set_frontend(this); }
    // Clears the installed front end instead of putting back an earlier one, so with two of these
    // alive at once the end of either leaves none installed.
    ~ScriptedFrontend() { set_frontend(nullptr); }

    void add_line(const std::string& text, bool error) override {
        lines.push_back(text);
        // An error goes into both lists, so lines keeps the full order of the output. error_count
        // does not move here, only in count_error.
        if (error) errors.push_back(text);
    }
    void count_error() override { ++error_count; }
    bool running() const override { return !cancelled; }
    void cancel_run() override { cancelled = true; }
    bool ask_write_retry(const std::string& message) override {
        retry_questions.push_back(message);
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
    const Secret* ask_password(const std::string& file_name) override {
        password_questions.push_back(file_name);
        if (passwords.empty()) {
            cancel_run();
            return nullptr;
        }
        // Works on a copy of the first entry and does not pop it, so the same password answers
        // later questions too, unlike the other lists, which are used up one answer at a time.
        std::string typed = passwords.front();
        password_ = take_password(typed);
        // An empty result gives nullptr but, unlike an empty list, leaves the run going. The
        // pointer is to a member: it is good only while this object lives, and the next question
        // overwrites what it points to.
        return password_.empty() ? nullptr : &password_;
    }
    OverwriteAnswer ask_overwrite(std::string& name, int64_t, uint32_t) override {
        overwrite_questions.push_back(name);
        if (overwrite_answers.empty()) return OverwriteAnswer::unanswered;
        const auto answer = overwrite_answers.front();
        overwrite_answers.pop_front();
        // name carries the question in and the new name out. The string paired with an answer is
        // used for rename only; for the other answers it can be left empty.
        if (answer.first == OverwriteAnswer::rename) name = answer.second;
        if (answer.first == OverwriteAnswer::cancel) cancel_run();
        return answer.first;
    }
    bool ask_next_volume(std::string& name) override {
        volume_questions.push_back(name);
        if (volume_answers.empty()) return false;
        name = volume_answers.front();
        volume_answers.pop_front();
        return true;
    }
    bool ask_temp_mode(const std::string& question, const std::string& title) override {
        temp_mode_questions.push_back(question + "|" + title);
        return temp_mode_answer;
    }
    void begin_program_wait() override {}
    void discard_one_message() override {}
    void end_program_wait() override {}

    std::vector<std::string> lines, errors, retry_questions, password_questions, overwrite_questions,
        volume_questions, temp_mode_questions;
    std::deque<bool> retry_answers;
    std::deque<std::string> passwords, volume_answers;
    std::deque<std::pair<OverwriteAnswer, std::string>> overwrite_answers;
    bool temp_mode_answer = false;
    int error_count = 0;
    bool cancelled = false;
    bool ended = false;

private:
    Secret password_;
};

}  // namespace zup::testing
