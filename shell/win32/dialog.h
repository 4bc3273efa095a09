// One modal dialog of the executable's resources: a static procedure finds the object in the
// dialog's DWLP_USER slot and hands every message first to the localisation hook, then to small
// handlers.
#pragma once
#include <windows.h>

#include <string>

namespace zup::win {

// The executable's own module: every resource comes from it.
HINSTANCE instance();

// Called by every dialog procedure before its own handling, with the dialog's resource name.
void dialog_hook(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, const char* name);
// Translates the dialog's caption and control texts and applies its scale from the table.
void localise_dialog(HWND dialog, const char* name);

// Window texts: the program's UTF-8 texts through the W calls (the dialogs are Unicode windows,
// so that a destination outside the ANSI code page stays whole).
void set_window_text(HWND window, const std::string& text);
std::string window_text(HWND window);
// MessageBox with UTF-8 texts.
int message_box(HWND owner, const std::string& text, const std::string& caption, UINT type);

class Dialog {
public:
    explicit Dialog(const char* name) : name_(name) {}
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the dialog modally; the value given to EndDialog, or -1 when it could not be shown.
    INT_PTR run(HWND owner);
    HWND window() const { return hwnd_; }

protected:
    virtual ~Dialog() = default;
    // WM_INITDIALOG; the value the procedure returns.
    virtual INT_PTR on_init() { return TRUE; }
    // WM_COMMAND; true when handled.
    virtual bool on_command(int id, int code) {
        (void)id;
        (void)code;
        return false;
    }
    // Any other message; the value the procedure returns.
    virtual INT_PTR on_message(UINT message, WPARAM wparam, LPARAM lparam) {
        (void)message;
        (void)wparam;
        (void)lparam;
        return FALSE;
    }

    void end(INT_PTR result) { EndDialog(hwnd_, result); }
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }
    // The control's text, at most limit - 1 characters.
    std::string item_text(int id, int limit = 1024) const;
    void set_item_text(int id, const std::string& text) { set_window_text(item(id), text); }
    void enable_item(int id, bool enable) { EnableWindow(item(id), enable ? TRUE : FALSE); }

    HWND hwnd_ = nullptr;
    const char* name_;

private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
};

// Overwrites a control's text in place before emptying it, so that a secret typed into it does
// not stay in the control's memory.
void wipe_control_text(HWND control);

}  // namespace zup::win
