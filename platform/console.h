// Standard input and output, for the terminal front end.
#pragma once
#include <string>

namespace zup::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();
void write_stdout(const std::string& text);
void write_stderr(const std::string& text);
// Whether colour may be used on a terminal: not when NO_COLOR is set (to anything but an empty
// text) or TERM is dumb.
bool colour_allowed();
// One line from standard input without its line end; false at the end of input or when the user
// interrupts (Ctrl-C, once catch_interrupt is on). On a terminal with echo off the typed text is
// not shown. On a terminal with echo the line can be edited (arrows, Home, End, Backspace,
// Delete, Ctrl-A/E/U/K/W) and initial is offered for editing; key sequences never reach the
// line.
bool read_stdin_line(std::string& line, bool echo, const std::string& initial = std::string());
// The system's reason for the last failed call ("Permission denied").
std::string last_error_text();
// Creates the folder and its parents as needed; false with the system's reason.
bool make_folders(const std::string& path, std::string& reason);
// Whether make_folders could make (or use) the folder, without making anything; false with the
// system's reason.
bool folder_usable(const std::string& path, std::string& reason);
// Columns of the terminal on standard output, or 80; its rows, or 24.
int terminal_width();
int terminal_height();
// From now on Ctrl-C only raises a flag (and ends a pending read_stdin_line).
void catch_interrupt();
// Whether Ctrl-C was pressed since the last call.
bool take_interrupt();

}  // namespace zup::platform
