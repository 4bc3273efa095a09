#include "shell/win32/deploy.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "crypt/key_derivation.h"
#include "extract/extract.h"
#include "extract/listing.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "script/setup_script.h"
#include "shell/localisation.h"
#include "shell/stub_extra_options.h"
#include "shell/win32/win_frontend.h"
#include "support/charset.h"
#include "support/errors.h"

namespace zup::win {

namespace {

constexpr char kSwitches[] =
    "Switches, at the front of the command line:\r\n"
    "\r\n"
    "/S or -s:  silent: no questions, the default destination\r\n"
    "-q:  as -s, with no window at all; a question is answered with Cancel\r\n"
    "-log=FILE:  every message line is written to FILE too\r\n"
    "/D=FOLDER:  install into FOLDER (last on the line; it may hold spaces)\r\n"
    "-d FOLDER:  the same, one word (quotes group spaces)\r\n"
    "--list:  list what the installer holds; nothing is installed\r\n"
    "--check:  decode every file and check it; nothing is written\r\n"
    "--info:  the version information, sizes and what the setup script does; nothing is installed\r\n"
    "--help or /?:  this text\r\n"
    "\r\n"
    "The rest of the command line (without /D= and -d) is handed to the installer's Setup program.\r\n"
    "\r\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error, 6 open error, "
    "8 out of memory, 9 create error, 255 cancelled.";

std::string first_word(const std::string& tail) {
    const size_t start = tail.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const size_t end = tail.find(' ', start);
    return tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A GUI program has no console of its own: the output goes to a redirected standard output, else
// to the console of the program that started this one, else nowhere (false).
bool console_output() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return true;
    using Attach = BOOL(WINAPI*)(DWORD);
    // Looked up at run time: systems before XP lack it.
    const auto attach = reinterpret_cast<Attach>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "AttachConsole")));
    if (attach == nullptr || !attach(static_cast<DWORD>(-1) /* ATTACH_PARENT_PROCESS */)) return false;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    // The prompt of the console's shell was already printed: start on a line of our own.
    platform::write_stdout("\r\n");
    return true;
}

std::string program_name() {
    std::string name = platform::module_path();
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

enum class Inspection { list, check, info };

[[noreturn]] void inspect(Inspection kind) {
    WinFrontend& frontend = win_frontend();
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();
    reset_exit_code();
    state.module_path = platform::module_path();
    load_localisation(state.module_path);
    const bool to_console = console_output();
    std::string text;
    // Message lines (errors, the files checked) join the text instead of a dialog.
    frontend.capture_lines(&text);
    if (kind == Inspection::info) {
        text += installer_info(state.module_path);
    } else if (kind == Inspection::list) {
        ExtractOptions options;
        text += visible_text(archive_listing(state.module_path, options));
    } else {
        state.testing = true;
        state.extracting = true;
        const unsigned files = test_archive(state.module_path);
        state.extracting = false;
        if (exit_code() == 0 && state.run_status != RunStatus::running) set_exit_code(kExitUserBreak);
        if (exit_code() == 0) text += "All OK: " + std::to_string(files) + " files\r\n";
    }
    frontend.capture_lines(nullptr);
    wipe_password(state);
    key_cache().clear();
    if (to_console) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
            crlf += c;
        }
        platform::write_stdout(crlf);
    } else {
        MessageBoxA(nullptr, text.c_str(), program_name().c_str(),
                    exit_code() == 0 ? MB_ICONINFORMATION : MB_ICONEXCLAMATION);
    }
    set_frontend(nullptr);
    platform::exit_process(exit_code());
}

// Whether path is folder or lies inside it (without case, either separator).
bool inside(const std::string& path, std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty() || path.size() < folder.size()) return false;
    if (lstrcmpiA(path.substr(0, folder.size()).c_str(), folder.c_str()) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '\\' || path[folder.size()] == '/';
}

bool under_program_files(const std::string& destination) {
    std::string full;
    if (!platform::full_path_name(destination, full)) full = destination;
    const std::string folders[] = {system_setup_actions().program_files_folder(), platform::get_environment("ProgramFiles"),
                                   platform::get_environment("ProgramFiles(x86)"), platform::get_environment("ProgramW6432")};
    for (const std::string& folder : folders)
        if (inside(full, folder)) return true;
    return false;
}

}  // namespace

void WinFrontend::offer_elevated_restart(const std::string& destination) {
    // An unattended run asks nothing; and a destination from the command line is what a restarted
    // copy gets, so it never offers again.
    if (state_.quiet || state_.silent_mode == 1 || !state_.target.empty() || !under_program_files(destination)) return;
    char caption[256] = {};
    if (main_window_ != nullptr) GetWindowTextA(main_window_, caption, sizeof(caption));
    const std::string question = "\"" + destination +
                                 "\"\nThis folder cannot be written without administrator rights.\n"
                                 "Restart the installer as administrator?";
    show_pending();
    if (MessageBoxA(main_window_, question.c_str(), caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The same command line, the destination added the way deployment tools give it.
    const std::string parameters = state_.command_tail + " /D=" + destination;
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = main_window_;
    info.lpVerb = "runas";
    info.lpFile = state_.module_path.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Declined at the system's prompt, or no way to start it: the failure is shown as before.
    if (!ShellExecuteExA(&info) || info.hProcess == nullptr) return;
    if (main_window_ != nullptr) ShowWindow(main_window_, SW_HIDE);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = kExitFatal;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    close_log();
    platform::exit_process(static_cast<int>(code));
}

void run_front_word() {
    const CommandLine command = parse_command_line(platform::command_line());
    if (command.help) {
        MessageBoxA(nullptr, kSwitches, program_name().c_str(), MB_ICONINFORMATION);
        platform::exit_process(0);
    }
    const std::string word = first_word(command.tail);
    if (word == "--list") inspect(Inspection::list);
    if (word == "--check") inspect(Inspection::check);
    if (word == "--info") inspect(Inspection::info);
}

}  // namespace zup::win
