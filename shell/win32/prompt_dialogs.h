// The modal questions of a run: password, next volume, rename and license. Each is owned by the
// start dialog (or by nothing when it does not exist).
#pragma once
#include <windows.h>

#include <string>

#include "shell/shell_frontend.h"

namespace zup::win {

// The typed password, at most kMaxPasswordLength characters; false for Cancel. The control is wiped.
bool run_password_dialog(HWND owner, const std::string& file_name, std::string& password);
// true for OK with name holding the confirmed or chosen name.
bool run_next_volume_dialog(HWND owner, std::string& name);
// true for OK with name holding the new name (at most 79 characters).
bool run_rename_dialog(HWND owner, std::string& name);
// true for Accept. The caption replaces the template's when not empty; the text may be HTML.
bool run_license_dialog(HWND owner, HBITMAP side_bitmap, const std::string& caption, const std::string& text);
// One of ReplaceChoice; kReplaceNone when the dialog could not be shown.
int run_replace_dialog(HWND owner, const ExistingFileInfo& info);
// The file-open dialog: the first filter entry is pattern (when given), then "All files".
bool open_file_dialog(HWND owner, const std::string& title, std::string& file, const std::string& pattern);
// A size as the user's locale groups digits, then "bytes"; sizes of 4 GiB and more in full.
std::string size_display(uint64_t size);
// "modified on" with the date and the time (no seconds) in the user's locale.
std::string time_display(const SYSTEMTIME& time);

}  // namespace zup::win
