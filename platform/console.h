// Standard input and output, for the terminal front end.
#pragma once
#include <string>

namespace zup::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
void write_stdout(const std::string& text);
// One line from standard input without its line end; false at the end of input or when the user
// interrupts (Ctrl-C, once catch_interrupt is on). On a terminal with echo off the typed text is
// not shown.
bool read_stdin_line(std::string& line, bool echo);
// Columns of the terminal on standard output, or 80; its rows, or 24.
int terminal_width();
int terminal_height();
// From now on Ctrl-C only raises a flag (and ends a pending read_stdin_line).
void catch_interrupt();
// Whether Ctrl-C was pressed since the last call.
bool take_interrupt();

}  // namespace zup::platform
