#include "platform/uninstall.h"

#include <windows.h>
#include <shellapi.h>

#include "base/archive_marker.h"
#include "base/crc32.h"
#include "platform/deploy.h"
#include "platform/process.h"
#include "platform/win32/message_box.h"
#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {

// The record follows the stub's image in uninstall.exe, after this line; the stub looks for it
// at start-up, before it looks for an archive.
constexpr char kRecordMarker[] = "\r\nZUPSFX-UNINSTALL 1\r\n";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The same key as in setup.cpp, where store_saved_path writes the values that run_uninstaller may
// delete.
constexpr char kSavedPathsKey[] = "Software\\Kolvex SFX";

// The file's first limit bytes (all of a smaller file).
bool read_file(const std::string& path, std::string& data, size_t limit = size_t(1) << 30) {
    const HANDLE file = CreateFileW(wide_text(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    data.clear();
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while (data.size() < limit && (ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != 0) && got != 0)
        data.append(buffer, got);
    CloseHandle(file);
    return ok;
}

bool write_file(const std::string& path, const std::string& data) {
    const HANDLE file =
        CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr) != 0 && written == data.size();
    return CloseHandle(file) != 0 && ok;
}

std::string decimal(uint64_t value) {
    // Digits come out lowest first and are reversed below. A 64-bit value has at most 20 of them,
    // and the do loop makes 0 give one digit.
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::string out;
    while (n != 0) out += digits[--n];
    return out;
}

// "CRC SIZE" of a file (not through a reparse point); false when it cannot be read.
bool checksum_of(const std::string& path, std::string& out) {
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    std::string data;
    if (!read_file(path, data)) return false;
    out = decimal(crc32(data.data(), data.size())) + " " + decimal(data.size());
    return true;
}

void set_string(HKEY key, const char* name, const std::string& value) {
    const std::wstring wide = wide_text(value);
    RegSetValueExW(key, wide_text(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   DWORD((wide.size() + 1) * sizeof(wchar_t)));
}

std::string key_name(const std::string& name) {
    // A backslash would split the name into nested registry keys: A\B becomes ZupSFX A_B. The cast
    // keeps bytes from 0x80 up from counting as negative and being replaced. Writing and removing
    // the entry both derive the key here, so a change would orphan existing entries.
    std::string key = "ZupSFX " + name;
    for (char& c : key)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return key;
}

// Removes a folder that the installation made, with the parents of the destination's own path
// checked: no reparse point on the way.
bool real_folder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool parents_real(const std::string& here, const std::string& relative) {
    // For a\b\c.txt this tests here\a and here\a\b but not the last part, which is left to the
    // caller. A name without a backslash passes.
    for (size_t at = relative.find('\\'); at != std::string::npos; at = relative.find('\\', at + 1))
        if (!real_folder(here + "\\" + relative.substr(0, at))) return false;
    return true;
}

// The hive of the Add or Remove Programs entry, as the record names it ("registry=HKLM"); records
// of uninstallers made before the line existed are HKCU's.
HKEY entry_hive(const std::string& hive) { return hive == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::string line_value(const std::string& record, const char* name) {
    // The leading line feed ties the name to the start of a line, so a record needs one before its
    // first line. The equals sign keeps saved from matching saved_value. A missing name and an
    // empty value both give an empty string.
    const std::string key = std::string("\n") + name + "=";
    const size_t at = record.find(key);
    if (at == std::string::npos) return std::string();
    const size_t start = at + key.size();
    const size_t end = record.find_first_of("\r\n", start);
    return record.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Where the program image ends in the file (the end of its last section): the record is looked
// for after it, never in the image, which holds the marker line as a constant.
size_t image_end(const std::string& head) {
    // Reads a little-endian number; the caller must make sure that the bytes lie within head.
    auto get = [&](size_t at, int bytes) -> size_t {
        size_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | uint8_t(head[at + size_t(i)]);
        return value;
    };
    if (head.size() < 0x40) return head.size();
    const size_t pe = get(0x3C, 4);
    if (pe + 24 > head.size()) return head.size();
    // The section table follows the 24 bytes of signature and file header and the optional header,
    // whose size is at pe + 20. With pe at 128 and an optional header of 224 bytes, it starts at
    // 376.
    const size_t sections = pe + 24 + get(pe + 20, 2);
    const size_t count = get(pe + 6, 2);
    size_t end = 0;
    for (size_t i = 0; i < count && sections + i * 40 + 40 <= head.size(); ++i) {
        const size_t s = sections + i * 40;
        // File offset plus raw size: a section at 0x400 with 0x2000 bytes ends at 0x2400. The
        // largest end counts, so the order of the sections does not matter.
        if (get(s + 20, 4) + get(s + 16, 4) > end) end = get(s + 20, 4) + get(s + 16, 4);
    }
    return end;
}

}  // namespace

const char* uninstaller_name() { return "uninstall.exe"; }

bool write_uninstaller(const UninstallRecord& record, std::string& error) {
    std::string here = record.destination;
    for (char& c : here)
        if (c == '/') c = '\\';
    while (here.size() > 3 && here.back() == '\\') here.pop_back();
    const std::string program = here + "\\" + uninstaller_name();

    // The stub's own image (and a translation table after it): everything before the archive,
    // which starts within the first 512 KiB.
    std::string self;
    const std::string module = module_path();
    if (!read_file(module, self, 0x80000 + 0x10000)) {
        error = "cannot read the installer " + module;
        return false;
    }
    size_t image = 0;
    const size_t limit = self.size() < 0x80000 ? self.size() : 0x80000;
    for (size_t at = 0; at + kMarkerSize <= limit && image == 0; ++at)
        if (is_marker(reinterpret_cast<const uint8_t*>(self.data()) + at)) image = at;
    const size_t carried = self.find(kRecordMarker, image_end(self));
    if (carried != std::string::npos && (image == 0 || carried < image)) image = carried;
    if (image == 0) {
        error = "cannot find the installer's own program";
        return false;
    }
    // An older uninstaller of ours keeps its entries: its record lines come first.
    std::string older;
    std::string old_data;
    if (read_file(program, old_data)) {
        const size_t at = old_data.find(kRecordMarker, image_end(old_data));
        if (at == std::string::npos) {
            error = program + " exists and is not an uninstaller made here";
            return false;
        }
        older = old_data.substr(at + sizeof(kRecordMarker) - 1);
    }

    // The entry of Add or Remove Programs: for every user when the installer runs as an
    // administrator (HKLM), else for this user; made first, since the record names its hive.
    const std::string entry = std::string(kUninstallKey) + key_name(record.name);
    std::string hive = is_superuser() ? "HKLM" : "HKCU";
    HKEY key = nullptr;
    DWORD disposition = 0;
    const std::wstring wide_entry = wide_text(entry);
    if (RegCreateKeyExW(entry_hive(hive), wide_entry.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        key = nullptr;
        if (hive == "HKLM" && RegCreateKeyExW(HKEY_CURRENT_USER, wide_entry.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              KEY_WRITE, nullptr, &key, &disposition) == ERROR_SUCCESS)
            hive = "HKCU";
        else
            key = nullptr;
    }
    // The older installation's entry, where this one's is not: removed once the new record is
    // written, since this uninstaller then removes what both installed.
    const std::string old_hive = line_value("\n" + older, "registry") == "HKLM" ? "HKLM" : "HKCU";
    const std::string old_entry = std::string(kUninstallKey) + key_name(line_value("\n" + older, "name"));
    const bool move_entry = !older.empty() && (old_hive != hive || old_entry != entry);

    std::string text = kRecordMarker;
    text += "name=" + record.name + "\r\nversion=" + record.version + "\r\nhere=" + here + "\r\n";
    text += "registry=" + hive + "\r\n";
    const bool created = record.destination_created || older.find("\ncreated=yes") != std::string::npos;
    text += std::string("created=") + (created ? "yes" : "no") + "\r\n";
    uint64_t bytes = 0;
    for (const std::string& name : record.files) {
        std::string sum;
        std::string relative = name;
        for (char& c : relative)
            if (c == '/') c = '\\';
        if (!checksum_of(here + "\\" + relative, sum)) continue;
        for (size_t k = sum.find(' ') + 1; k < sum.size(); ++k) bytes = bytes * 10 + uint64_t(sum[k] - '0');
        text += "file " + sum + " " + relative + "\r\n";
    }
    // The older record's entries, where this one does not name them.
    for (size_t pos = 0; pos < older.size();) {
        size_t end = older.find("\r\n", pos);
        if (end == std::string::npos) end = older.size();
        const std::string line = older.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind("file ", 0) != 0 && line.rfind("folder ", 0) != 0 && line.rfind("link ", 0) != 0) continue;
        const size_t name_at = line[1] == 'o' ? 7 : line.find(' ', line.find(' ', 5) + 1) + 1;
        if (text.find(" " + line.substr(name_at) + "\r\n") == std::string::npos) text += line + "\r\n";
    }
    for (const std::string& name : record.folders) {
        std::string relative = name;
        for (char& c : relative)
            if (c == '/') c = '\\';
        if (text.find(" " + relative + "\r\n") == std::string::npos) text += "folder " + relative + "\r\n";
    }
    for (const std::string& link : record.links) {
        std::string sum;
        if (checksum_of(link, sum)) text += "link " + sum + " " + link + "\r\n";
    }
    for (const std::string& folder : record.link_folders) text += "menu " + folder + "\r\n";
    if (!record.saved_name.empty()) text += "saved=" + record.saved_name + "\r\nsaved_value=" + record.saved_value + "\r\n";

    if (!write_file(program, self.substr(0, image) + text)) {
        error = "cannot write " + program;
        if (key != nullptr) {
            RegCloseKey(key);
            if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(entry_hive(hive), wide_entry.c_str());
        }
        return false;
    }
    if (move_entry) RegDeleteKeyW(entry_hive(old_hive), wide_text(old_entry).c_str());
    if (key != nullptr) {
        set_string(key, "DisplayName", record.name);
        if (!record.version.empty()) set_string(key, "DisplayVersion", record.version);
        set_string(key, "InstallLocation", here);
        set_string(key, "UninstallString", "\"" + program + "\"");
        set_string(key, "QuietUninstallString", "\"" + program + "\" -s");
        const DWORD kib = DWORD((bytes + 1023) / 1024);
        RegSetValueExA(key, "EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kib), sizeof(kib));
        const DWORD one = 1;
        RegSetValueExA(key, "NoModify", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        RegSetValueExA(key, "NoRepair", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        RegCloseKey(key);
    }
    return true;
}

bool find_uninstall_record(std::string& record) {
    const std::string module = module_path();
    std::string head;
    if (!read_file(module, head, 0x80000 + 0x10000)) return false;
    const size_t at = head.find(kRecordMarker, image_end(head));
    if (at == std::string::npos) return false;
    // An installer whose archive happens to hold the line is no uninstaller: its archive's
    // marker comes first.
    for (size_t k = 0; k + kMarkerSize <= at; ++k)
        if (is_marker(reinterpret_cast<const uint8_t*>(head.data()) + k)) return false;
    std::string self;
    if (!read_file(module, self)) return false;
    record = self.substr(at + sizeof(kRecordMarker) - 1);
    return true;
}

namespace {

// An HKLM entry and files an administrator wrote: this copy starts itself again with the rights
// (Windows asks for them), waits and ends with its exit code; false when that cannot be done.
constexpr char kElevatedWord[] = "--elevated";

bool run_elevated(bool silent, int& code) {
    // A copy that was started elevated and still lacks the rights does not start another.
    if (command_line().find(kElevatedWord) != std::string::npos) return false;
    const std::wstring module = wide_text(module_path());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = module.c_str();
    const std::wstring parameters = wide_text(std::string(silent ? "-s " : "") + kElevatedWord);
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return false;
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exit_code = 2;
    GetExitCodeProcess(info.hProcess, &exit_code);
    CloseHandle(info.hProcess);
    code = static_cast<int>(exit_code);
    return true;
}

bool is_entry(const std::string& line) {
    return line.rfind("file ", 0) == 0 || line.rfind("link ", 0) == 0 || line.rfind("folder ", 0) == 0 ||
           line.rfind("menu ", 0) == 0;
}

}  // namespace

int run_uninstaller(const std::string& record_text, bool silent, UninstallProgress* progress) {
    const std::string record = "\n" + record_text;
    const std::string name = line_value(record, "name"), version = line_value(record, "version");
    const std::string here = line_value(record, "here");
    const std::string title = version.empty() ? name : name + " " + version;
    const std::string caption = "Uninstall " + name;
    const std::string hive_name = line_value(record, "registry");
    const HKEY hive = entry_hive(hive_name);
    if (hive == HKEY_LOCAL_MACHINE && !is_superuser()) {
        int code = 2;
        if (run_elevated(silent, code)) return code;
        if (!silent)
            message_box(nullptr, "Removing " + title + " needs administrator rights.", caption, MB_OK | MB_ICONERROR);
        return 2;
    }
    if (!silent &&
        message_box(nullptr, "Remove " + title + " from " + here + "?", caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 255;
    if (!real_folder(here) || !SetCurrentDirectoryW(wide_text(here).c_str())) {
        if (!silent) message_box(nullptr, "Cannot enter " + here, caption, MB_OK | MB_ICONERROR);
        return 2;
    }
    std::vector<std::string> lines;
    for (size_t pos = 1; pos < record.size();) {
        size_t end = record.find("\r\n", pos);
        if (end == std::string::npos) end = record.size();
        lines.push_back(record.substr(pos, end - pos));
        pos = end + 2;
    }
    size_t total = 0;
    for (const std::string& line : lines) total += is_entry(line) ? 1 : 0;
    if (silent) progress = nullptr;
    if (progress != nullptr) progress->begin(title, total);
    std::string kept;
    size_t done = 0, removed = 0, kept_count = 0;
    for (const std::string& line : lines) {
        if (!is_entry(line)) continue;
        const bool file = line.rfind("file ", 0) == 0, link = line.rfind("link ", 0) == 0;
        if (file || link) {
            const size_t second = line.find(' ', 5);
            const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
            if (third == std::string::npos) continue;
            const std::string sum = line.substr(5, third - 5), path = line.substr(third + 1);
            const std::string full = file ? here + "\\" + path : path;
            if (progress != nullptr) progress->removing(path, done++);
            const std::wstring wide_full = wide_text(full);
            if (GetFileAttributesW(wide_full.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            std::string now;
            if ((file && !parents_real(here, path)) || !checksum_of(full, now) || now != sum ||
                !(SetFileAttributesW(wide_full.c_str(), FILE_ATTRIBUTE_NORMAL), DeleteFileW(wide_full.c_str()))) {
                kept += "\n" + path;
                ++kept_count;
            } else {
                ++removed;
            }
        } else if (line.rfind("folder ", 0) == 0) {
            const std::string path = line.substr(7);
            if (progress != nullptr) progress->removing(path + "\\", done++);
            if (!parents_real(here, path) || !real_folder(here + "\\" + path)) continue;
            if (RemoveDirectoryW(wide_text(here + "\\" + path).c_str())) {
                ++removed;
            } else {
                kept += "\n" + path + "\\";
                ++kept_count;
            }
        } else {
            if (progress != nullptr) progress->removing(line.substr(5), done++);
            if (real_folder(line.substr(5)) && RemoveDirectoryW(wide_text(line.substr(5)).c_str())) ++removed;
        }
    }
    // The saved destination, while it still names this one.
    const std::string saved = line_value(record, "saved");
    HKEY key;
    if (!saved.empty() && RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) ==
                              ERROR_SUCCESS) {
        wchar_t value[1024] = {};
        DWORD size = sizeof(value) - sizeof(wchar_t);
        const std::wstring wide_saved = wide_text(saved);
        if (RegQueryValueExW(key, wide_saved.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            line_value(record, "saved_value") == utf8_text(value))
            RegDeleteValueW(key, wide_saved.c_str());
        RegCloseKey(key);
    }
    RegDeleteKeyW(hive, wide_text(std::string(kUninstallKey) + key_name(name)).c_str());

    if (progress != nullptr) progress->finished(removed, kept_count);
    // Over the progress window, which it owns (the active window; none when silent).
    if (!silent)
        message_box(GetActiveWindow(),
            kept.empty() ? title + " was removed."
                         : title + " was removed, except what changed since the installation or holds other files:" + kept,
            caption, MB_OK | MB_ICONINFORMATION);

    // This program goes after it has ended, and the folder with it when the installation made
    // it: a command shell tries every second for 30 seconds (the file cannot be deleted while
    // the program runs; an existing file costs nothing), then removes the folder if it is empty.
    SetCurrentDirectoryW(L"\\");
    const std::string self = "\"" + module_path() + "\"";
    std::string command = "cmd.exe /c for /l %i in (1,1,30) do @if exist " + self + " (ping -n 2 127.0.0.1 >nul & del /f /q " +
                          self + " 2>nul)";
    if (line_value(record, "created") == "yes") command += " & rmdir \"" + here + "\" 2>nul";
    std::wstring wide_command = wide_text(command);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return kept.empty() ? 0 : 1;
}

}  // namespace zup::platform
