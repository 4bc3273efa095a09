// "REPLACEFILEDLG": the existing file and the new one side by side (icon, size, time), and six
// answers.
#include <windows.h>
#include <shellapi.h>

#include "platform/win32/win32_util.h"
#include "resources/resource.h"
#include "shell/win32/dialog.h"
#include "shell/win32/prompt_dialogs.h"

namespace zup::win {

namespace {

// The user's thousands separator, read once (a no-break space in many locales: UTF-16 holds it
// whatever the code page).
wchar_t thousands_separator() {
    static wchar_t separator = 0;
    if (separator == 0) {
        wchar_t buffer[8] = {};
        separator =
            GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8) > 0 && buffer[0] != 0 ? buffer[0] : L',';
    }
    return separator;
}

struct ReplaceButton {
    int id;
    int result;
};

// Maps a control id to the value the dialog ends with. IDCANCEL is what Windows sends for Esc and
// the close box, so it gives the same answer as the Cancel button.
constexpr ReplaceButton kReplaceButtons[] = {
    {IDC_REPLACE_YES, kReplaceYes},       {IDC_REPLACE_NO, kReplaceNo},
    {IDC_REPLACE_YES_ALL, kReplaceYesAll}, {IDC_REPLACE_RENAME, kReplaceRename},
    {IDC_REPLACE_CANCEL, kReplaceCancel},  {IDC_REPLACE_NO_ALL, kReplaceNoAll},
    {IDCANCEL, kReplaceCancel},
};

class ReplaceDialog : public Dialog {
public:
    explicit ReplaceDialog(const ExistingFileInfo& info) : Dialog("REPLACEFILEDLG"), info_(info) {}

protected:
    INT_PTR on_init() override {
        std::string name = info_.name.substr(0, 1023);
        for (char& c : name)
            if (c == '/') c = '\\';
        set_item_text(IDC_REPLACE_NAME, name);

        const std::wstring wide_name = platform::wide_text(name);
        SHFILEINFOW file_info{};
        if (SHGetFileInfoW(wide_name.c_str(), 0, &file_info, sizeof(file_info), SHGFI_ICON) != 0 &&
            file_info.hIcon != nullptr) {
            SendDlgItemMessageW(hwnd_, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(file_info.hIcon), 0);
            SendDlgItemMessageW(hwnd_, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(file_info.hIcon), 0);
        }

        bool existing_is_folder = false;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(wide_name.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            FILETIME local;
            SYSTEMTIME time;
            if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time))
                set_item_text(IDC_REPLACE_OLD_TIME, time_display(time));
            existing_is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (!existing_is_folder)
                set_item_text(IDC_REPLACE_OLD_SIZE,
                              size_display((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow));
        }
        // DOS times are local already: no conversion.
        FILETIME new_file_time;
        SYSTEMTIME new_time;
        if (DosDateTimeToFileTime(HIWORD(info_.new_dos_time), LOWORD(info_.new_dos_time), &new_file_time) &&
            FileTimeToSystemTime(&new_file_time, &new_time))
            set_item_text(IDC_REPLACE_NEW_TIME, time_display(new_time));
        if (!(existing_is_folder && info_.new_size == 0))
            set_item_text(IDC_REPLACE_NEW_SIZE, size_display(static_cast<uint64_t>(info_.new_size)));
        return TRUE;
    }

    bool on_command(int id, int) override {
        for (const ReplaceButton& button : kReplaceButtons) {
            if (button.id != id) continue;
            // Both icon controls show the one icon SHGetFileInfo made.
            const HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(hwnd_, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
            if (icon != nullptr) DestroyIcon(icon);
            end(button.result);
            return true;
        }
        return false;
    }

private:
    // A reference, not a copy: the caller's info must outlive the dialog. run_replace_dialog
    // ensures this by running it to its end before returning.
    const ExistingFileInfo& info_;
};

}  // namespace

std::string size_display(uint64_t size) {
    const std::string digits = std::to_string(size);
    const std::wstring wide_digits(digits.begin(), digits.end());
    wchar_t separator[2] = {thousands_separator(), 0};
    wchar_t decimal[2] = L".";
    NUMBERFMTW format{};
    format.NumDigits = 0;
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = decimal;
    format.lpThousandSep = separator;
    wchar_t grouped[40];
    std::string shown = digits;
    // The count includes the terminator: 1 is an empty text, which is what Wine makes of "0"
    // without a leading zero (the replace dialog then showed " bytes" for an empty file).
    if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, wide_digits.c_str(), &format, grouped, 40) > 1)
        shown = platform::utf8_text(grouped);
    return shown + " " + load_text(kTextBytes);
}

std::string time_display(const SYSTEMTIME& time) {
    // The W forms: a locale's month names need not fit the ANSI code page.
    wchar_t date[50] = {}, clock[50] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, 50);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 50);
    return load_text(kTextModifiedOn) + " " + platform::utf8_text(date) + " " + platform::utf8_text(clock);
}

int run_replace_dialog(HWND owner, const ExistingFileInfo& info) {
    ReplaceDialog dialog(info);
    const INT_PTR result = dialog.run(owner);
    // Anything outside the range from kReplaceYes to kReplaceNoAll becomes kReplaceNone. An answer
    // added to the button table must therefore lie between these two values.
    return result >= kReplaceYes && result <= kReplaceNoAll ? static_cast<int>(result) : kReplaceNone;
}

}  // namespace zup::win
