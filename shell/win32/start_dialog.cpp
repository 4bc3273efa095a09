// "STARTDLG": the run's main window. Its WM_INITDIALOG prepares the run, Install extracts, Cancel
// stops or closes; the text area shows the introduction until the first message line.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/fs.h"
#include "platform/win32/win32_util.h"
#include "resources/resource.h"
#include "shell/run_flow.h"
#include "shell/win32/dialog.h"
#include "shell/win32/start_dialog.h"
#include "shell/win32/win_frontend.h"
#include "support/errors.h"

namespace zup::win {

namespace {

// Folder names typed into the combo box are completed from the file system, where the shell
// offers that (looked up at run time: older systems lack it).
void enable_autocomplete(HWND combo) {
    if (platform::nt_major_version() < 5) return;
    using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
    static bool looked_up = false;
    static AutoComplete auto_complete = nullptr;
    if (!looked_up) {
        looked_up = true;
        const HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
        if (shlwapi != nullptr)
            auto_complete = reinterpret_cast<AutoComplete>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
    }
    if (auto_complete == nullptr) return;
    char class_name[16] = {};
    GetClassNameA(combo, class_name, sizeof(class_name));
    HWND edit = lstrcmpiA(class_name, "EDIT") == 0 ? combo : FindWindowExA(combo, nullptr, "EDIT", nullptr);
    if (edit != nullptr) auto_complete(edit, 0x10 /* SHACF_FILESYS_ONLY */);
}

bool browse_for_folder(HWND owner, const std::string& title, std::string& out) {
    IMalloc* shell_malloc = nullptr;
    if (FAILED(SHGetMalloc(&shell_malloc)) || shell_malloc == nullptr) return false;
    // The new dialog style needs COM on this thread.
    const HRESULT ole = OleInitialize(nullptr);
    char display_name[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display_name;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bool chosen = false;
    if (LPITEMIDLIST list = SHBrowseForFolderA(&info); list != nullptr) {
        char path[1024] = {};
        chosen = SHGetPathFromIDListA(list, path) != FALSE;
        if (chosen) out = path;
        shell_malloc->Free(list);
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    shell_malloc->Release();
    return chosen;
}

class StartDialog : public Dialog {
public:
    explicit StartDialog(WinFrontend& frontend) : Dialog("STARTDLG"), frontend_(frontend) {}

protected:
    INT_PTR on_init() override;
    bool on_command(int id, int code) override;
    INT_PTR on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void end_dialog(INT_PTR result) {
        ended_ = true;
        end(result);
    }

    void install();
    void cancel();

    WinFrontend& frontend_;
    // EndDialog was called: a dialog ended inside its WM_INITDIALOG (a hidden run) must never
    // be shown.
    bool ended_ = false;
};

INT_PTR StartDialog::on_init() {
    RunState& state = frontend_.state();
    frontend_.set_main_window(hwnd_);
    if (frontend_.app_icon() != nullptr)
        SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(frontend_.app_icon()));
    if (frontend_.side_bitmap() != nullptr)
        SendDlgItemMessageA(hwnd_, IDC_START_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(frontend_.side_bitmap()));
    install_rich_edit(hwnd_, IDC_START_TEXT);
    set_item_text(IDC_START_DESTINATION, platform::current_directory());
    enable_autocomplete(item(IDC_START_DESTINATION));

    frontend_.reset_message_area();
    const bool prepared = prepare_stage(frontend_);
    show_destination(hwnd_, state);
    if (!prepared || state.run_status != RunStatus::running) {
        // A declined license or TempMode question ends the run here.
        end_dialog(1);
        return TRUE;
    }
    if (state.silent_mode == 2) enable_item(IDC_START_DESTINATION, false);
    if (state.temp_mode) {
        enable_item(IDC_START_BROWSE, false);
        enable_item(IDC_START_DESTINATION, false);
    }
    if (state.silent_mode != 0 && state.run_status == RunStatus::running) {
        // A hidden run installs now, before the dialog is ever shown; otherwise the dialog
        // appears and the installation starts at once.
        if (state.silent_mode == 1)
            SendMessageA(hwnd_, WM_COMMAND, IDOK, 0);
        else
            PostMessageA(hwnd_, WM_COMMAND, IDOK, 0);
    }
    if (state.ended_by_fatal_error) set_item_text(IDOK, load_text(kTextClose));
    return TRUE;
}

bool StartDialog::on_command(int id, int) {
    switch (id) {
    case IDOK:
        install();
        return true;
    case IDCANCEL:
        cancel();
        return true;
    case IDC_START_BROWSE: {
        std::string folder;
        if (browse_for_folder(hwnd_, load_text(kTextSelectFolder), folder)) set_item_text(IDC_START_DESTINATION, folder);
        return true;
    }
    }
    return false;
}

void StartDialog::install() {
    RunState& state = frontend_.state();
    const std::string destination = item_text(IDC_START_DESTINATION, 1024);
    if (state.finished) {
        if (state.ended_by_fatal_error) state.run_status = RunStatus::closed;
        end_dialog(1);
        return;
    }
    frontend_.show_pending();
    HWND text = item(IDC_START_TEXT);
    if (state.error_count == 0) {
        SendMessageA(text, EM_SETSEL, 0, -1);
        SendMessageA(text, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    SetFocus(text);
    enable_item(IDC_START_BROWSE, false);
    enable_item(IDC_START_DESTINATION, false);
    enable_item(IDOK, false);
    const InstallResult result = install_stage(frontend_, destination);
    enable_item(IDOK, true);
    if (result == InstallResult::destination_failed) {
        end_dialog(0);
        return;
    }
    // The whole archive has been read: the bar is full even though the last bytes (the end of
    // archive block) are not counted by the reads.
    if (state.run_status == RunStatus::running) SendDlgItemMessageA(hwnd_, IDC_START_PROGRESS, PBM_SETPOS, 100, 0);
    // With errors the dialog stays, its button reading "Close", until the user has read them.
    if (result == InstallResult::done) end_dialog(1);
}

INT_PTR StartDialog::on_message(UINT message, WPARAM, LPARAM lparam) {
    // Some systems show a dialog that ended during WM_INITDIALOG for a moment before destroying
    // it; a hidden run must not flash.
    if (message == WM_WINDOWPOSCHANGING && ended_) reinterpret_cast<WINDOWPOS*>(lparam)->flags &= ~SWP_SHOWWINDOW;
    return FALSE;
}

void StartDialog::cancel() {
    RunState& state = frontend_.state();
    if (state.extracting) state.run_status = RunStatus::cancelled;
    // While extracting with errors shown, Cancel only asks the work to stop.
    if (!state.extracting || state.error_count == 0) {
        state.run_status = RunStatus::closed;
        end_dialog(0);
    }
}

}  // namespace

void show_destination(HWND dialog, const RunState& state) {
    HWND combo = GetDlgItem(dialog, IDC_START_DESTINATION);
    for (const std::string& entry : state.destination_list)
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (!state.destination.empty()) SetWindowTextA(combo, state.destination.c_str());
}

bool run_start_dialog(WinFrontend& frontend) {
    StartDialog dialog(frontend);
    const INT_PTR result = dialog.run(nullptr);
    const bool shown = result != -1 || frontend.main_window() != nullptr;
    frontend.set_main_window(nullptr);
    return shown;
}

}  // namespace zup::win
