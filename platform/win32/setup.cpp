#include "platform/setup.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/win32_util.h"

extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zup::platform {

namespace {

const char kSavedPathsKey[] = "Software\\Kolvex SFX";

bool ends_with_separator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

bool exists(const std::string& name) { return GetFileAttributesW(wide_text(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file-name part: after the last separator.
size_t name_start(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The extension of the file-name part, from its last '.', with the dot; empty when none.
std::string extension_of(const std::string& path) {
    // A dot in a folder name does not count: in C:\a.b\c the last dot is at 4 and the name starts
    // at 7, so the extension is empty.
    const size_t start = name_start(path);
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < start ? std::string() : path.substr(dot);
}

bool same_nocase(const std::string& a, const char* b) { return lstrcmpiW(wide_text(a).c_str(), wide_text(b).c_str()) == 0; }

// A REG_SZ value of the key, empty when missing or of another type.
bool query_text(HKEY key, const std::string& name, std::string& value) {
    wchar_t buffer[1024];
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, wide_text(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    buffer[size / sizeof(wchar_t)] = 0;
    value = utf8_text(buffer);
    return true;
}

}  // namespace

std::string program_files_folder() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return std::string();
    std::string result;
    query_text(key, "ProgramFilesDir", result);
    RegCloseKey(key);
    return result;
}

PathForm classify_path_value(const std::string& value) {
    // The forms are tested in this order: .\data is relative to the current folder, \data,
    // \\server\share and D:\data are taken as they are, and anything else, such as Tool or an
    // empty value, goes under the program files folder.
    if (value.size() >= 2 && value[0] == '.' && value[1] == '\\') return PathForm::current_folder;
    if ((!value.empty() && value[0] == '\\') || (value.size() >= 2 && value[1] == ':')) return PathForm::as_is;
    return PathForm::program_files;
}

bool load_saved_path(const std::string& name, std::string& value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    const bool plain = RegQueryValueExW(key, wide_text(name).c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
                       type == REG_SZ;
    const bool ok = plain && query_text(key, name, value);
    RegCloseKey(key);
    return ok;
}

bool store_saved_path(const std::string& name, const std::string& value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring wide = wide_text(value);
    const bool ok = RegSetValueExW(key, wide_text(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void run_program(const std::string& command, bool presetup, bool temp_mode, ProgramWait* wait) {
    const ProgramSplit split = split_windows_command(command);
    std::string file = split.file;
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof(info));
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
    info.nShow = SW_SHOWNORMAL;
    if (same_nocase(extension_of(split.file), ".inf")) info.lpVerb = L"Install";
    if (exists(split.file)) {
        wchar_t full[1024];
        const DWORD n = GetFullPathNameW(wide_text(split.file).c_str(), 1024, full, nullptr);
        if (n > 0 && n < 1024) file = utf8_text(full, static_cast<int>(n));
    } else if (presetup && !exists(split.file + ".exe")) {
        return;
    }
    const std::wstring wide_file = wide_text(file);
    const std::wstring parameters = wide_text(split.parameters);
    const std::wstring retry_file = wide_text(split.retry_file);
    info.lpFile = wide_file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    if (!ShellExecuteExW(&info)) {
        // Once more, and this time the shell may tell the user what went wrong.
        info.fMask &= ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI);
        info.lpFile = retry_file.c_str();
        if (!ShellExecuteExW(&info)) return;
    }
    if ((temp_mode || presetup) && info.hProcess != nullptr) {
        if (wait != nullptr) wait->begin_program_wait();
        WaitForInputIdle(info.hProcess, 2000);
        while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) {
            // The window stays unresponsive while the program runs: events are dropped.
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
            if (wait != nullptr) wait->discard_one_message();
        }
        if (wait != nullptr) wait->end_program_wait();
    }
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (same_nocase(extension_of(split.file), ".exe")) return;
    Sleep(presetup ? 200 : temp_mode ? 7000 : 1000);
}

bool remove_tree(const std::string& path) {
    std::wstring from = wide_text(path);
    from.push_back(L'\0');  // the list ends with two NULs
    SHFILEOPSTRUCTW op;
    ZeroMemory(&op, sizeof(op));
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return SHFileOperationW(&op) == 0;
}

bool delete_at_reboot(const std::string& path) {
    return is_windows_nt() && MoveFileExW(wide_text(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

std::string special_folder_path(SpecialFolder folder) {
    int id = CSIDL_DESKTOPDIRECTORY;
    if (folder == SpecialFolder::programs) id = CSIDL_PROGRAMS;
    if (folder == SpecialFolder::start_menu) id = CSIDL_STARTMENU;
    if (folder == SpecialFolder::startup) id = CSIDL_STARTUP;
    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return std::string();
    std::string result;
    LPITEMIDLIST items = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, id, &items) == S_OK && items != nullptr) {
        wchar_t path[MAX_PATH];
        if (SHGetPathFromIDListW(items, path)) result = utf8_text(path);
        allocator->Free(items);
    }
    allocator->Release();
    return result;
}

const char* shortcut_extension() { return ".lnk"; }

bool create_shell_link(const std::string& target, const std::string& link, const std::string& description,
                       const std::string& arguments, const std::string& icon, const std::string& working_folder) {
    OleInitialize(nullptr);
    bool saved = false;
    IShellLinkW* shell_link = nullptr;
    if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<void**>(&shell_link)) == S_OK &&
        shell_link != nullptr) {
        shell_link->SetPath(wide_text(target).c_str());
        const std::wstring wide_description = wide_text(description);
        shell_link->SetDescription(description.empty() ? nullptr : wide_description.c_str());
        if (!icon.empty()) shell_link->SetIconLocation(wide_text(icon).c_str(), 0);
        if (!arguments.empty()) shell_link->SetArguments(wide_text(arguments).c_str());
        if (!working_folder.empty()) shell_link->SetWorkingDirectory(wide_text(working_folder).c_str());
        IPersistFile* file = nullptr;
        if (shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK && file != nullptr) {
            const std::wstring wide = wide_text(link);
            if (!wide.empty()) saved = file->Save(wide.c_str(), TRUE) == S_OK;
            file->Release();
        }
        shell_link->Release();
    }
    OleUninitialize();
    return saved;
}

void notify_folder_changed(const std::string& folder) {
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, wide_text(folder).c_str(), nullptr);
}

std::string temp_directory() {
    wchar_t buffer[1024];
    const DWORD n = GetTempPathW(1024, buffer);
    std::string folder = n > 0 && n < 1024 ? utf8_text(buffer, static_cast<int>(n)) : std::string();
    if (!ends_with_separator(folder)) folder += '\\';
    return folder;
}

bool create_private_folder(const std::string& path) { return CreateDirectoryW(wide_text(path).c_str(), nullptr) != 0; }

bool random_letters(size_t count, std::string& out) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    out.clear();
    for (size_t i = 0; i < count; ++i) {
        // RtlGenRandom, the generator behind the CRT's rand_s.
        UCHAR byte = 0;
        if (!SystemFunction036(&byte, 1)) return false;
        // The table holds 26 + 26 + 10 = 62 characters; a byte of 200 gives index 14, the letter
        // o. After a failure out may hold the letters drawn so far.
        out += kLetters[byte % 62];
    }
    return true;
}

}  // namespace zup::platform
