// Standard input and output, for the terminal front end.
#pragma once
#include <string>

namespace zup::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
void write_stdout(const std::string& text);
// One line from standard input without its line end; false at the end of input. On a terminal
// with echo off the typed text is not shown.
bool read_stdin_line(std::string& line, bool echo);
// Columns of the terminal on standard output, or 80.
int terminal_width();

}  // namespace zup::platform
