/*
 * Holds the installed front end and passes message lines and error counts to it; with none
 * installed they are dropped.
 */
#include "support/frontend.h"

namespace zup {

namespace {
// Borrowed, not owned: Frontend's protected destructor rules out deleting through it, so the
// object must live as long as it is installed.
Frontend* g_sink = nullptr;
}

void set_frontend(Frontend* frontend) { g_sink = frontend; }
Frontend* frontend() { return g_sink; }

void report_error(int id, const std::string& arg) {
    if (g_sink == nullptr || !g_sink->running()) return;
    const std::string text = format_text(id, arg);
    if (text.empty()) return;
    g_sink->add_line(text, true);
}

void add_error(const std::string& text) {
    if (g_sink != nullptr && !text.empty()) g_sink->add_line(text, true);
}

void count_error() {
    if (g_sink != nullptr) g_sink->count_error();
}

void add_message(int id, const std::string& arg) {
    if (g_sink == nullptr) return;
    const std::string text = format_text(id, arg);
    if (!text.empty()) g_sink->add_line(text, false);
}

}  // namespace zup
