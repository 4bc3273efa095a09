// Drives the self-extractor's real dialogs from a script, one command a line: it starts the
// program, finds its windows by caption and their controls by id, reads texts and states, types
// and clicks, and asks the harness for screenshots. Every wait has a time limit; on the first
// failing check the program under test is ended and the driver exits with 1.
//
//   ui_driver SCRIPT          run the commands of SCRIPT
//
// Commands (arguments separated by spaces, "double quotes" group, \n and \" inside quotes are a
// line break and a quote; a path starting with '/' is taken as the Unix path it is, on drive Z:):
//   start CWD PROGRAM [ARGS...]   window CAPTION [SECONDS]      gone [SECONDS]
//   start_alone CWD PROGRAM [ARGS...]   as start, as Explorer would: no console, no std handles
//   caption TEXT                  text ID TEXT                  contains ID TEXT
//   appears ID TEXT [SECONDS]     waits until the control's text contains TEXT
//   enabled ID 0|1                visible ID 0|1                set ID TEXT
//   keys ID TEXT                  click ID                      msgtext TEXT
//   count ID N                    item ID INDEX TEXT            pos ID N
//   line ID TEXT BOLD COLOUR      shot NAME                     shotdir PATH
//   selection ID none|some|all    (what the edit control shows selected)
//   focus ID                      (the control with the keyboard focus)
//   clipboard TEXT                (the clipboard's text contains TEXT)
//   drag ID                       the mouse pressed at the control's top left, moved along
//                                 its first line and let go
//   press KEYS                    real key strokes to the window in front: tab, shift+tab, ctrl+a
//   exit CODE [SECONDS]           hidden_exit CODE [SECONDS]    absent CAPTION MILLISECONDS
//   lnk PATH TARGET ARGS DESCRIPTION FOLDER                     sleep MILLISECONDS
//   version PATH KEY VALUE        (the file's version resource, read as Explorer reads it)
//   child CAPTION TEXT [SECONDS]  a window of another process (one the program started): its
//                                 command line is printed and must contain TEXT; it becomes the
//                                 current window
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <richedit.h>
#include <shlobj.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The one program the driver tracks. A null hProcess means that none is running: start fills the
// structure and exit clears it, so a script gives exit before it starts another program.
PROCESS_INFORMATION g_process{};
// The current window, in which the control commands look up their ids. The window and child
// commands set it and start clears it. It keeps its old handle after the window has closed, which
// lets the next window command pass over that one.
HWND g_window = nullptr;
// Kept as the script gave it; take_shot converts it to a Windows path. While it is empty, fail
// takes no picture.
std::string g_shot_dir;
// Counted up by main before each line is run, blank lines and remarks included, so it matches the
// line number in an editor. It is 0 until the first line is read.
int g_line = 0;

void take_shot(const std::string& name, HWND window);

// The way out for a failed check. Callers rely on it not returning: they use pointers and handles
// right after the test that would have led here.
[[noreturn]] void fail(const std::string& why) {
    std::printf("FAIL (script line %d): %s\n", g_line, why.c_str());
    std::fflush(stdout);
    // The screen as it was, for the log reader.
    if (!g_shot_dir.empty()) take_shot("failed-line-" + std::to_string(g_line), nullptr);
    // This comes after the picture, so that the program's windows are still on the screen when it
    // is taken.
    if (g_process.hProcess != nullptr) TerminateProcess(g_process.hProcess, 254);
    std::exit(1);
}

// Flushed at once, so that the log shows the last step that passed even if the next one hangs.
void note(const std::string& what) {
    std::printf("ok: %s\n", what.c_str());
    std::fflush(stdout);
}

// Turns "/tmp/a b/x.exe" into "Z:\tmp\a b\x.exe". A path that does not start with '/' comes back
// unchanged, so "C:\x" and relative paths can be used as well.
std::string windows_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// The script and every text the driver compares are UTF-8; the windows are asked through the W
// calls, so that a name outside the ANSI code page is read as the user sees it.
std::wstring wide_of(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
    return wide;
}

std::string utf8_of(const wchar_t* wide, int length = -1) {
    if (length == 0) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    if (length < 0 && !text.empty()) text.pop_back();
    return text;
}

std::string caption_of(HWND window) {
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    return utf8_of(caption);
}

// Cuts a script line into the command and its arguments. A quote groups only at the start of a
// token: a"b c" gives the two tokens a"b and c". An empty pair of quotes gives an empty token,
// which is how a script asks for an empty text. A blank line gives an empty list.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string token;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // Only \n and \" are escapes; any other backslash stays as it is. Inside quotes
                // "C:\dir" is therefore kept, while the \n in "C:\new" becomes a line break.
                // Without quotes no escape is recognised.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == '"')) {
                    ++i;
                    token += line[i] == 'n' ? '\n' : line[i];
                } else {
                    token += line[i];
                }
            }
            // Steps over the closing quote. Text that follows it without a space starts a token of
            // its own.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') token += line[i++];
        }
        out.push_back(token);
    }
    return out;
}

std::string window_text(HWND window, bool keep_cr = false) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) fail("no answer to WM_GETTEXTLENGTH");
    std::vector<wchar_t> buffer(length + 2, 0);
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                        5000, &got);
    std::string text = utf8_of(buffer.data());
    std::string out;
    for (char c : text)
        if (c != '\r' || keep_cr) out += c;
    return out;
}

// What find_window needs and what it finds. EnumWindows hands its callback a single parameter, so
// both travel in one structure on the caller's stack, which lasts for the whole enumeration.
struct Search {
    const std::string* caption;
    HWND skip;
    HWND found;
};

BOOL CALLBACK find_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != g_process.dwProcessId || !IsWindowVisible(window) || window == search->skip) return TRUE;
    if (search->caption == nullptr || *search->caption == caption_of(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of the program under test with the caption (any caption: null).
// The window skip is passed over: a dialog that was just answered may still be on the screen.
HWND find_process_window(const std::string* caption, HWND skip = nullptr) {
    Search search{caption, skip, nullptr};
    EnumWindows(find_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The same exchange for find_child_window. There is no skip here, and the caption must not be
// null.
struct ChildSearch {
    const std::string* caption;
    HWND found;
};

BOOL CALLBACK find_child_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == g_process.dwProcessId || pid == GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    if (*search->caption != caption_of(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The command line of another process, read from its process parameters (64-bit layout).
std::string process_command_line(DWORD pid) {
    struct BasicInformation {
        LONG_PTR exit_status;
        void* peb;
        ULONG_PTR affinity, priority, id, parent;
    } basic{};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr || query == nullptr) fail("cannot open process " + std::to_string(pid));
    std::string line;
    ULONG got = 0;
    char* parameters = nullptr;
    struct { USHORT length, maximum; ULONG pad; wchar_t* buffer; } text{};
    if (query(process, 0, &basic, sizeof(basic), &got) == 0 &&
        ReadProcessMemory(process, static_cast<char*>(basic.peb) + 0x20, &parameters, sizeof(parameters), nullptr) &&
        ReadProcessMemory(process, parameters + 0x70, &text, sizeof(text), nullptr)) {
        std::wstring wide(text.length / 2, L'\0');
        if (ReadProcessMemory(process, text.buffer, wide.data(), text.length, nullptr))
            line = utf8_of(wide.c_str(), static_cast<int>(wide.size()));
    }
    CloseHandle(process);
    return line;
}

// A wait of zero milliseconds only asks for the state, so the polling loops can call this without
// being held up.
bool process_ended() { return WaitForSingleObject(g_process.hProcess, 0) == WAIT_OBJECT_0; }

// Looks the control up again for each command, so no handle outlives a closed dialog. GetDlgItem
// sees only direct children of the current window.
HWND control(const std::string& id) {
    if (g_window == nullptr) fail("no current window");
    HWND item = GetDlgItem(g_window, std::atoi(id.c_str()));
    if (item == nullptr) fail("no control " + id);
    return item;
}

// Checks that n arguments follow the command name, which is itself args[0]; hence n + 1. It has to
// run before args is indexed. Further arguments are not an error, which leaves room for the
// optional time limits.
void need(const std::vector<std::string>& args, size_t n) {
    if (args.size() < n + 1) fail("command " + args[0] + " needs " + std::to_string(n) + " arguments");
}

// The script gives seconds and the result is in milliseconds: "5" gives 5000. The fallback is
// already in milliseconds and is used only if the argument is left out.
DWORD seconds_arg(const std::vector<std::string>& args, size_t index, DWORD fallback) {
    return args.size() > index ? static_cast<DWORD>(std::atoi(args[index].c_str())) * 1000 : fallback;
}

// Gives the colour in the form the line command compares: "255,0,0" for pure red, or "auto" if the
// control uses the system's text colour, in which case crTextColor has no meaning.
std::string colour_text(const CHARFORMATA& format) {
    if (format.dwEffects & CFE_AUTOCOLOR) return "auto";
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%d,%d,%d", GetRValue(format.crTextColor), GetGValue(format.crTextColor),
                  GetBValue(format.crTextColor));
    return buffer;
}

// A block of memory in the program under test, for the messages that answer through a pointer.
class RemoteBlock {
public:
    explicit RemoteBlock(SIZE_T size) : size_(size) {
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, g_process.dwProcessId);
        if (process_ == nullptr) fail("cannot open the process");
        address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
        if (address_ == nullptr) fail("cannot allocate in the process");
    }
    ~RemoteBlock() {
        VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    LPARAM address() const { return reinterpret_cast<LPARAM>(address_); }
    void write(const void* data) {
        SIZE_T moved = 0;
        WriteProcessMemory(process_, address_, data, size_, &moved);
    }
    void read(void* data) {
        SIZE_T moved = 0;
        ReadProcessMemory(process_, address_, data, size_, &moved);
    }

private:
    SIZE_T size_;
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

// The character format of a range of a rich edit control in the other process.
CHARFORMATA remote_char_format(HWND rich, int start, int end) {
    RemoteBlock remote(sizeof(CHARFORMATA));
    CHARFORMATA format{};
    format.cbSize = sizeof(format);
    remote.write(&format);
    DWORD_PTR result = 0;
    SendMessageTimeoutA(rich, EM_SETSEL, start, end, SMTO_ABORTIFHUNG, 5000, &result);
    SendMessageTimeoutA(rich, EM_GETCHARFORMAT, SCF_SELECTION, remote.address(), SMTO_ABORTIFHUNG, 5000, &result);
    remote.read(&format);
    // The caret back at the end: a range left selected would show in the screenshots taken next.
    SendMessageTimeoutA(rich, EM_SETSEL, 100000000, 100000000, SMTO_ABORTIFHUNG, 5000, &result);
    return format;
}

// The selection of an edit or rich edit control in the other process, as the control reports
// it. A rich edit through EM_EXGETSEL, a user message: its structure lives in the program's
// memory (EM_GETSEL's packed answer stops at 65535). A plain edit control's EM_GETSEL is a
// system message, its two pointers carried across by the system.
CHARRANGE remote_selection(HWND control) {
    char class_name[32] = {};
    GetClassNameA(control, class_name, sizeof(class_name));
    CHARRANGE range{-1, -1};
    DWORD_PTR result = 0;
    if (std::string(class_name).rfind("RichEdit", 0) == 0) {
        RemoteBlock remote(sizeof(CHARRANGE));
        remote.write(&range);
        SendMessageTimeoutA(control, EM_EXGETSEL, 0, remote.address(), SMTO_ABORTIFHUNG, 5000, &result);
        remote.read(&range);
    } else {
        DWORD start = 0, end = 0;
        SendMessageTimeoutA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end),
                            SMTO_ABORTIFHUNG, 5000, &result);
        range = CHARRANGE{static_cast<LONG>(start), static_cast<LONG>(end)};
    }
    return range;
}

// The length of an edit or rich edit control's text in characters, a line break counted as the
// control counts it.
LONG remote_text_length(HWND control) {
    char class_name[32] = {};
    GetClassNameA(control, class_name, sizeof(class_name));
    DWORD_PTR result = 0;
    if (std::string(class_name).rfind("RichEdit", 0) == 0) {
        RemoteBlock remote(sizeof(GETTEXTLENGTHEX));
        GETTEXTLENGTHEX how{GTL_NUMCHARS | GTL_PRECISE, 1200};
        remote.write(&how);
        SendMessageTimeoutA(control, EM_GETTEXTLENGTHEX, static_cast<WPARAM>(remote.address()), 0, SMTO_ABORTIFHUNG,
                            5000, &result);
    } else {
        SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    }
    return static_cast<LONG>(result);
}

// The real mouse: moved to a point of the screen, a button event given there.
void mouse_at(int x, int y, DWORD button) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
    SendInput(1, &input, sizeof(INPUT));
    Sleep(40);
}

// A left-button drag from near the control's top left corner 100 pixels to the right, as a user
// selects the start of the first line.
void drag_across(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    SetForegroundWindow(g_window);
    Sleep(100);
    const int y = rect.top + 8;
    mouse_at(rect.left + 6, y, 0);
    mouse_at(rect.left + 6, y, MOUSEEVENTF_LEFTDOWN);
    for (int x = rect.left + 22; x <= rect.left + 106; x += 16) mouse_at(x, y, 0);
    mouse_at(rect.left + 106, y, MOUSEEVENTF_LEFTUP);
    Sleep(300);
}

// KEYS: names joined by '+', the last one the key, those before it held down while it is struck.
void press_keys(const std::string& keys) {
    std::vector<WORD> codes;
    size_t from = 0;
    for (;;) {
        const size_t plus = keys.find('+', from);
        const std::string name = keys.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        WORD code = 0;
        if (name == "ctrl") code = VK_CONTROL;
        else if (name == "shift") code = VK_SHIFT;
        else if (name == "tab") code = VK_TAB;
        else if (name == "enter") code = VK_RETURN;
        else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
            code = static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
        else fail("no key " + name);
        codes.push_back(code);
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    // The keys go to the window in front, as the keyboard's would.
    SetForegroundWindow(g_window);
    Sleep(100);
    std::vector<INPUT> strokes;
    for (WORD code : codes) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = code;
        strokes.push_back(down);
    }
    for (size_t i = codes.size(); i-- > 0;) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = codes[i];
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        strokes.push_back(up);
    }
    if (SendInput(static_cast<UINT>(strokes.size()), strokes.data(), sizeof(INPUT)) != strokes.size())
        fail("the keys " + keys + " could not be sent");
    Sleep(300);
}

// Adds the text of each static control to the string behind param, with a line break after each.
// EnumChildWindows gives no ids, and none are needed: a message box's text is found by the class
// of its control.
BOOL CALLBACK collect_statics(HWND child, LPARAM param) {
    char class_name[32] = {};
    GetClassNameA(child, class_name, sizeof(class_name));
    if (lstrcmpiA(class_name, "Static") == 0) *reinterpret_cast<std::string*>(param) += window_text(child) + "\n";
    return TRUE;
}

void check_link(const std::vector<std::string>& args) {
    need(args, 5);
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        fail("no shell link object");
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    const std::string path = windows_path(args[1]);
    if (file == nullptr || FAILED(file->Load(wide_of(path).c_str(), STGM_READ))) fail("cannot load " + path);
    wchar_t target[1024] = {}, arguments[1024] = {}, description[1024] = {}, folder[1024] = {};
    // The target from the link's item list, as Explorer resolves it: Wine's GetPath answers from
    // the link's ANSI copy of the path, where names outside the code page are '?'.
    LPITEMIDLIST items = nullptr;
    if (FAILED(link->GetIDList(&items)) || items == nullptr || !SHGetPathFromIDListW(items, target))
        link->GetPath(target, 1024, nullptr, 0);
    if (items != nullptr) CoTaskMemFree(items);
    link->GetArguments(arguments, 1024);
    link->GetDescription(description, 1024);
    link->GetWorkingDirectory(folder, 1024);
    file->Release();
    link->Release();
    const struct {
        const char* what;
        std::string got, want;
    } fields[] = {{"target", utf8_of(target), windows_path(args[2])},
                  {"arguments", utf8_of(arguments), args[3]},
                  {"description", utf8_of(description), args[4]},
                  {"working folder", utf8_of(folder), windows_path(args[5])}};
    for (const auto& f : fields)
        if (lstrcmpiW(wide_of(f.got).c_str(), wide_of(f.want).c_str()) != 0)
            fail(std::string("link ") + f.what + " is \"" + f.got + "\", want \"" + f.want + "\"");
    note("link " + path + " -> " + fields[0].got + " " + fields[1].got);
}

void run_command(const std::vector<std::string>& args) {
    const std::string& c = args[0];
    if (c == "start" || c == "start_alone") {
        need(args, 2);
        std::string line = "\"" + windows_path(args[2]) + "\"";
        for (size_t i = 3; i < args.size(); ++i) line += " " + args[i];
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (c == "start_alone") {
            // As Explorer starts it: no console to attach to, no standard handles.
            FreeConsole();
            startup.dwFlags = STARTF_USESTDHANDLES;
        }
        const std::string cwd = windows_path(args[1]);
        std::wstring wide_line = wide_of(line);
        if (!CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, FALSE, 0, nullptr, wide_of(cwd).c_str(), &startup,
                            &g_process))
            fail("cannot start " + line);
        g_window = nullptr;
        note("started " + line);
    } else if (c == "window") {
        need(args, 1);
        const DWORD limit = seconds_arg(args, 2, 90000);
        const DWORD start = GetTickCount();
        for (;;) {
            if (HWND found = find_process_window(&args[1], g_window); found != nullptr) {
                g_window = found;
                Sleep(150);  // let it finish painting
                break;
            }
            if (process_ended()) {
                DWORD code = 0;
                GetExitCodeProcess(g_process.hProcess, &code);
                fail("the program ended (exit " + std::to_string(code) + ") before a window \"" + args[1] + "\" appeared");
            }
            if (GetTickCount() - start > limit) fail("no window \"" + args[1] + "\"");
            Sleep(50);
        }
        note("window \"" + args[1] + "\"");
    } else if (c == "gone") {
        const DWORD limit = seconds_arg(args, 1, 30000);
        const DWORD start = GetTickCount();
        while (g_window != nullptr && IsWindow(g_window) && IsWindowVisible(g_window)) {
            if (GetTickCount() - start > limit) fail("the window stays");
            Sleep(50);
        }
        note("window gone");
    } else if (c == "caption") {
        need(args, 1);
        const std::string got = window_text(g_window);
        if (got != args[1]) fail("caption \"" + got + "\", want \"" + args[1] + "\"");
        note("caption \"" + got + "\"");
    } else if (c == "text" || c == "contains") {
        need(args, 2);
        const std::string got = window_text(control(args[1]));
        if (c == "text" ? got != args[2] : got.find(args[2]) == std::string::npos)
            fail("control " + args[1] + " holds \"" + got + "\", want " + (c == "text" ? "" : "it to contain ") + "\"" +
                 args[2] + "\"");
        note("control " + args[1] + ": \"" + got.substr(0, 80) + "\"");
    } else if (c == "appears") {
        // Waiting for a line instead of for a time: a run keeps its pace whatever the machine's
        // load, so what comes next (a click while the work goes on) meets it at a known point.
        need(args, 2);
        const DWORD limit = seconds_arg(args, 3, 30000);
        const DWORD start = GetTickCount();
        while (window_text(control(args[1])).find(args[2]) == std::string::npos) {
            if (GetTickCount() - start > limit) fail("control " + args[1] + " never showed \"" + args[2] + "\"");
            Sleep(10);
        }
        note("control " + args[1] + " shows \"" + args[2] + "\"");
    } else if (c == "enabled" || c == "visible") {
        need(args, 2);
        HWND item = control(args[1]);
        const bool got = c == "enabled" ? IsWindowEnabled(item) != 0 : IsWindowVisible(item) != 0;
        if (got != (args[2] == "1")) fail("control " + args[1] + (c == "enabled" ? " enabled " : " visible ") + (got ? "1" : "0"));
        note("control " + args[1] + " " + c + " " + args[2]);
    } else if (c == "set") {
        need(args, 2);
        DWORD_PTR result = 0;
        const std::wstring wide = wide_of(args[2]);
        SendMessageTimeoutW(control(args[1]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                            5000, &result);
        note("set " + args[1]);
    } else if (c == "keys") {
        need(args, 2);
        HWND item = control(args[1]);
        for (wchar_t ch : wide_of(args[2])) PostMessageW(item, WM_CHAR, ch, 1);
        Sleep(200);
        note("typed into " + args[1]);
    } else if (c == "click") {
        need(args, 1);
        HWND item = control(args[1]);
        if (!IsWindowEnabled(item)) fail("button " + args[1] + " is disabled");
        if (!IsWindowEnabled(g_window)) fail("the window is disabled: another one is in front of it");
        PostMessageA(g_window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(item), BN_CLICKED), reinterpret_cast<LPARAM>(item));
        note("clicked " + args[1]);
    } else if (c == "msgtext") {
        need(args, 1);
        std::string texts;
        EnumChildWindows(g_window, collect_statics, reinterpret_cast<LPARAM>(&texts));
        if (texts.find(args[1]) == std::string::npos) fail("message box says \"" + texts + "\"");
        note("message box says \"" + args[1] + "\"");
    } else if (c == "count") {
        need(args, 2);
        const LRESULT n = SendMessageA(control(args[1]), CB_GETCOUNT, 0, 0);
        if (n != std::atoi(args[2].c_str())) fail("combo box " + args[1] + " holds " + std::to_string(n) + " items");
        note("combo box holds " + args[2]);
    } else if (c == "item") {
        need(args, 3);
        // The wide message: the list keeps its texts in UTF-16 and converts the narrow one
        // only within its own process.
        wchar_t wide[1024] = {};
        SendMessageW(control(args[1]), CB_GETLBTEXT, std::atoi(args[2].c_str()), reinterpret_cast<LPARAM>(wide));
        const std::string buffer = utf8_of(wide);
        if (args[3] != buffer) fail("item " + args[2] + " is \"" + buffer + "\"");
        note("item " + args[2] + " \"" + buffer + "\"");
    } else if (c == "pos") {
        need(args, 2);
        const LRESULT got = SendMessageA(control(args[1]), PBM_GETPOS, 0, 0);
        if (got != std::atoi(args[2].c_str())) fail("progress at " + std::to_string(got));
        note("progress at " + args[2]);
    } else if (c == "line") {
        need(args, 4);
        HWND rich = control(args[1]);
        const std::string text = window_text(rich, true);
        const size_t at = text.find(args[2]);
        if (at == std::string::npos) fail("no line \"" + args[2] + "\" in \"" + text + "\"");
        // The control counts characters (UTF-16 units), the text here is UTF-8; rich edit 2.0 and
        // later count a line break as one character, where the text has CR LF.
        std::string before = text.substr(0, at);
        char class_name[32] = {};
        GetClassNameA(rich, class_name, sizeof(class_name));
        if (std::string(class_name).rfind("RichEdit20", 0) == 0)
            for (size_t cr = before.find("\r\n"); cr != std::string::npos; cr = before.find("\r\n", cr))
                before.erase(cr, 1);
        const int first = static_cast<int>(wide_of(before).size());
        const CHARFORMATA format =
            remote_char_format(rich, first, first + static_cast<int>(wide_of(args[2]).size()));
        const std::string bold = (format.dwEffects & CFE_BOLD) ? "1" : "0";
        const std::string colour = colour_text(format);
        if ((format.dwMask & (CFM_BOLD | CFM_COLOR)) != (CFM_BOLD | CFM_COLOR))
            fail("the line's format is mixed (mask " + std::to_string(format.dwMask) + ")");
        if (bold != args[3] || colour != args[4])
            fail("line \"" + args[2] + "\" has bold " + bold + ", colour " + colour);
        note("line \"" + args[2] + "\" bold " + bold + " colour " + colour);
    } else if (c == "selection") {
        need(args, 2);
        HWND item = control(args[1]);
        const CHARRANGE range = remote_selection(item);
        const std::string got = std::to_string(range.cpMin) + " to " + std::to_string(range.cpMax);
        if (args[2] == "none") {
            if (range.cpMin != range.cpMax) fail("control " + args[1] + " shows characters " + got + " selected");
        } else if (args[2] == "some") {
            if (range.cpMin == range.cpMax) fail("control " + args[1] + " shows nothing selected");
        } else if (args[2] == "all") {
            const LONG length = remote_text_length(item);
            if (range.cpMin != 0 || range.cpMax < length)
                fail("control " + args[1] + " shows characters " + got + " selected, not all " + std::to_string(length));
        } else {
            fail("selection " + args[1] + " wants none, some or all");
        }
        note("control " + args[1] + ": selection " + args[2] + " (" + got + ")");
    } else if (c == "focus") {
        need(args, 1);
        // The focus of the window's thread: GetFocus answers only for the driver's own.
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(g_window, nullptr), &info)) fail("no thread information");
        const int got = info.hwndFocus != nullptr ? GetDlgCtrlID(info.hwndFocus) : 0;
        if (got != std::atoi(args[1].c_str())) fail("the focus is on control " + std::to_string(got));
        note("focus on control " + args[1]);
    } else if (c == "clipboard") {
        need(args, 1);
        std::string got;
        if (OpenClipboard(nullptr)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
                if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data)); text != nullptr) {
                    got = utf8_of(text);
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
        }
        std::string plain;
        for (char ch : got)
            if (ch != '\r') plain += ch;
        if (plain.find(args[1]) == std::string::npos) fail("the clipboard holds \"" + plain + "\"");
        note("the clipboard holds \"" + args[1] + "\"");
    } else if (c == "drag") {
        need(args, 1);
        drag_across(control(args[1]));
        note("dragged across " + args[1]);
    } else if (c == "press") {
        need(args, 1);
        press_keys(args[1]);
        note("pressed " + args[1]);
    } else if (c == "shotdir") {
        need(args, 1);
        g_shot_dir = args[1];
    } else if (c == "shot") {
        need(args, 1);
        take_shot(args[1], g_window);
    } else if (c == "exit" || c == "hidden_exit") {
        need(args, 1);
        const DWORD limit = seconds_arg(args, 2, 60000);
        const DWORD start = GetTickCount();
        while (!process_ended()) {
            if (c == "hidden_exit") {
                if (HWND shown = find_process_window(nullptr); shown != nullptr) {
                    char class_name[64] = {};
                    GetClassNameA(shown, class_name, sizeof(class_name));
                    fail("a window \"" + caption_of(shown) + "\" of class " + class_name + " appeared");
                }
            }
            if (GetTickCount() - start > limit) fail("the program does not end");
            Sleep(c == "hidden_exit" ? 20 : 50);
        }
        DWORD code = 0;
        GetExitCodeProcess(g_process.hProcess, &code);
        CloseHandle(g_process.hProcess);
        CloseHandle(g_process.hThread);
        g_process = PROCESS_INFORMATION{};
        if (static_cast<int>(code) != std::atoi(args[1].c_str())) fail("exit code " + std::to_string(code) + ", want " + args[1]);
        note("exit code " + args[1]);
    } else if (c == "absent") {
        need(args, 2);
        const DWORD limit = static_cast<DWORD>(std::atoi(args[2].c_str()));
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < limit) {
            if (find_process_window(&args[1]) != nullptr) fail("a window \"" + args[1] + "\" appeared");
            Sleep(50);
        }
        note("no window \"" + args[1] + "\"");
    } else if (c == "lnk") {
        check_link(args);
    } else if (c == "version") {
        need(args, 3);
        const std::string file = windows_path(args[1]);
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
        if (size == 0) fail("no version information in " + args[1]);
        std::vector<char> data(size);
        if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) fail("GetFileVersionInfo failed on " + args[1]);
        char* value = nullptr;
        UINT length = 0;
        const std::string query = "\\StringFileInfo\\040904B0\\" + args[2];
        if (!VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
            fail("no " + args[2] + " in the version information");
        if (args[3] != value) fail(args[2] + " is \"" + value + "\"");
        note(args[2] + " \"" + value + "\"");
    } else if (c == "child") {
        need(args, 2);
        const DWORD limit = seconds_arg(args, 3, 60000);
        const DWORD start = GetTickCount();
        ChildSearch search{&args[1], nullptr};
        while (EnumWindows(find_child_window, reinterpret_cast<LPARAM>(&search)), search.found == nullptr) {
            if (GetTickCount() - start > limit) fail("no window \"" + args[1] + "\" of another process");
            Sleep(50);
        }
        Sleep(150);
        DWORD pid = 0;
        GetWindowThreadProcessId(search.found, &pid);
        const std::string line = process_command_line(pid);
        note("command line of the started copy: " + line);
        if (line.find(args[2]) == std::string::npos) fail("its command line lacks \"" + args[2] + "\"");
        g_window = search.found;
    } else if (c == "sleep") {
        need(args, 1);
        Sleep(static_cast<DWORD>(std::atoi(args[1].c_str())));
    } else {
        fail("unknown command " + c);
    }
}

// Asks the harness for a picture of the window (of the whole screen without one) and waits for
// the file.
void take_shot(const std::string& name, HWND window) {
    RECT rect{};
    if (window != nullptr) GetWindowRect(window, &rect);
    std::printf("SHOT %s %ld %ld %ld %ld\n", name.c_str(), rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
    // The harness has to see the request now; left in the buffer, it would keep both sides
    // waiting.
    std::fflush(stdout);
    const std::string file = windows_path(g_shot_dir + "/" + name + ".png");
    const DWORD start = GetTickCount();
    // A file that already exists ends the wait at once, so each picture in a folder needs a name
    // of its own.
    while (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > 15000) {
            std::printf("no screenshot %s\n", file.c_str());
            return;
        }
        Sleep(50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: ui_driver SCRIPT\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) fail(std::string("cannot read ") + argv[1]);
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), in) != nullptr) {
        ++g_line;
        std::string line(buffer);
        // A line longer than the buffer (a long expected text) is read on to its end, not cut
        // into commands.
        while (!line.empty() && line.back() != '\n' && std::fgets(buffer, sizeof(buffer), in) != nullptr) line += buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::vector<std::string> args = split(line);
        if (args.empty() || args[0][0] == '#') continue;
        run_command(args);
    }
    std::fclose(in);
    if (g_process.hProcess != nullptr && !process_ended()) fail("the script ended with the program still running");
    return 0;
}
