#include "shell/win32/prompt_dialogs.h"

#include <windows.h>
#include <commdlg.h>
#include <richedit.h>

#include "platform/fs.h"
#include "platform/win32/win32_util.h"
#include "resources/resource.h"
#include "shell/win32/dialog.h"
#include "shell/win32/win_frontend.h"
#include "support/path.h"

namespace zup::win {

namespace {

// "GETPASSWORD1": the name of the encrypted file, the password typed.
class PasswordDialog : public Dialog {
public:
    explicit PasswordDialog(const std::string& file_name) : Dialog("GETPASSWORD1"), file_name_(file_name) {}
    ~PasswordDialog() override {
        SecureZeroMemory(typed_, sizeof(typed_));
        SecureZeroMemory(password_, sizeof(password_));
    }

    const char* password() const { return password_; }

protected:
    INT_PTR on_init() override {
        set_item_text(IDC_PASSWORD_FILE, file_name_);
        return TRUE;
    }
    bool on_command(int id, int) override {
        if (id == IDOK) {
            // Typed as UTF-16, kept as UTF-8 like every text (the key is derived from UTF-16).
            GetDlgItemTextW(hwnd_, IDC_PASSWORD_EDIT, typed_, 128);
            if (WideCharToMultiByte(CP_UTF8, 0, typed_, -1, password_, sizeof(password_), nullptr, nullptr) == 0)
                password_[0] = 0;
            SecureZeroMemory(typed_, sizeof(typed_));
            wipe_control_text(item(IDC_PASSWORD_EDIT));
            end(1);
            return true;
        }
        if (id == IDCANCEL) {
            wipe_control_text(item(IDC_PASSWORD_EDIT));
            end(0);
            return true;
        }
        return false;
    }

private:
    std::string file_name_;
    wchar_t typed_[128] = {};
    char password_[128 * 3] = {};
};

// "ASKNEXTVOL": the volume's name, editable, with a file-open dialog behind Browse.
class NextVolumeDialog : public Dialog {
public:
    explicit NextVolumeDialog(std::string& name) : Dialog("ASKNEXTVOL"), name_(name) {}

protected:
    INT_PTR on_init() override {
        set_item_text(IDC_VOLUME_NAME, name_);
        return TRUE;
    }
    bool on_command(int id, int) override {
        switch (id) {
        case IDC_VOLUME_BROWSE: {
            // Browse works on a copy and changes only the control, so name_ keeps its old value
            // until OK. The file part of that old value becomes the first filter, whatever was
            // typed since.
            std::string file = item_text(IDC_VOLUME_NAME);
            if (open_file_dialog(hwnd_, load_text(kTextNextVolume), file, name_.substr(name_part(name_))))
                set_item_text(IDC_VOLUME_NAME, file);
            return true;
        }
        case IDOK:
            name_ = item_text(IDC_VOLUME_NAME);
            end(1);
            return true;
        case IDCANCEL:
            end(0);
            return true;
        }
        return false;
    }

private:
    std::string& name_;
};

// "RENAMEDLG": the old name read-only, the new one editable.
class RenameDialog : public Dialog {
public:
    explicit RenameDialog(std::string& name) : Dialog("RENAMEDLG"), name_(name) {}

protected:
    INT_PTR on_init() override {
        set_item_text(IDC_RENAME_OLD, name_);
        set_item_text(IDC_RENAME_NEW, name_);
        return TRUE;
    }
    bool on_command(int id, int) override {
        if (id == IDOK) {
            // Names the archive gives are kept to 79 characters here, as the rename always did.
            name_ = item_text(IDC_RENAME_NEW, 80);
            end(1);
            return true;
        }
        if (id == IDCANCEL) {
            end(0);
            return true;
        }
        return false;
    }

private:
    std::string& name_;
};

// "LICENSEDLG": the license text beside the side picture; Accept or Decline.
class LicenseDialog : public Dialog {
public:
    LicenseDialog(HBITMAP side_bitmap, const std::string& caption, const std::string& text)
        : Dialog("LICENSEDLG"), side_bitmap_(side_bitmap), caption_(caption), text_(text) {}

protected:
    INT_PTR on_init() override {
        if (side_bitmap_ != nullptr)
            SendDlgItemMessageW(hwnd_, IDC_LICENSE_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(side_bitmap_));
        // Rich edit messages; a plain edit control ignores them.
        SendDlgItemMessageW(hwnd_, IDC_LICENSE_TEXT, EM_EXLIMITTEXT, 0, 65536);
        SendDlgItemMessageW(hwnd_, IDC_LICENSE_TEXT, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
        if (!caption_.empty()) set_window_text(hwnd_, caption_);
        show_text_in(item(IDC_LICENSE_TEXT), text_);
        return TRUE;
    }
    bool on_command(int id, int) override {
        if (id == IDOK || id == IDCANCEL) {
            end(id == IDOK ? 1 : 0);
            return true;
        }
        return false;
    }

private:
    HBITMAP side_bitmap_;
    // Both strings are references and must outlive run; they do, because run_license_dialog
    // returns only after the dialog has closed.
    const std::string& caption_;
    const std::string& text_;
};

}  // namespace

bool run_license_dialog(HWND owner, HBITMAP side_bitmap, const std::string& caption, const std::string& text) {
    LicenseDialog dialog(side_bitmap, caption, text);
    return dialog.run(owner) == 1;
}

bool run_password_dialog(HWND owner, const std::string& file_name, std::string& password) {
    PasswordDialog dialog(file_name);
    if (dialog.run(owner) != 1) return false;
    // Copied while the dialog object still exists, as its destructor wipes the buffer.
    password = dialog.password();
    return true;
}

bool run_next_volume_dialog(HWND owner, std::string& name) {
    NextVolumeDialog dialog(name);
    return dialog.run(owner) == 1;
}

bool run_rename_dialog(HWND owner, std::string& name) {
    RenameDialog dialog(name);
    return dialog.run(owner) == 1;
}

bool open_file_dialog(HWND owner, const std::string& title, std::string& file, const std::string& pattern) {
    std::wstring filter;
    if (!pattern.empty()) {
        filter.append(platform::wide_text(pattern)).push_back(L'\0');
        filter.append(platform::wide_text(pattern)).push_back(L'\0');
    }
    filter.append(platform::wide_text(load_text(kTextAllFiles))).push_back(L'\0');
    filter.append(L"*").push_back(L'\0');
    filter.push_back(L'\0');

    wchar_t buffer[1024] = {};
    lstrcpynW(buffer, platform::wide_text(file).c_str(), 1024);
    std::wstring folder;
    if (name_part(file) == 0) folder = platform::wide_text(platform::current_directory());
    const std::wstring wide_title = platform::wide_text(title);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.hInstance = instance();
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 1024;
    ofn.lpstrTitle = wide_title.c_str();
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    BOOL chosen = GetOpenFileNameW(&ofn);
    if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        buffer[0] = 0;
        chosen = GetOpenFileNameW(&ofn);
    }
    if (!chosen) return false;
    file = platform::utf8_text(buffer);
    return true;
}

}  // namespace zup::win
