#include "platform/setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/posix/os_path.h"

extern char** environ;

namespace zup::platform {

namespace {

std::string with_slash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string home_folder() { return get_environment("HOME"); }

// $NAME, or HOME + fallback when it is unset or empty (as the XDG rules say).
std::string xdg_folder(const char* name, const char* fallback) {
    std::string value = get_environment(name);
    if (!value.empty()) return value;
    const std::string home = home_folder();
    if (home.empty()) return std::string();
    return with_slash(home) + fallback;
}

std::string to_os(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Creates every missing folder of path (the last one included) with the mode.
void make_folders(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), mode);
}

std::string saved_paths_file() {
    const std::string config = xdg_folder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : with_slash(config) + "zupsfx/saved-paths";
}

bool read_whole(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return true;
}

// Writes text as path's new content through a private temporary file and a rename, so that a
// reader sees the old or the new store, never half of one.
bool replace_file(const std::string& path, const std::string& text, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

bool executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// xdg-open somewhere on PATH.
bool have_opener() {
    std::string path = get_environment("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && executable_file(with_slash(folder) + "xdg-open")) return true;
        start = end + 1;
    }
    return false;
}

// Removes the entry name inside the open folder dir_fd; folders are entered by descriptor
// opened with O_NOFOLLOW, so a link is removed itself and never followed.
bool remove_at(int dir_fd, const char* name, int depth) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dir_fd, name, 0) == 0;
    if (depth > 256) return false;
    const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        if (!remove_at(fd, child.c_str(), depth + 1)) ok = false;
    }
    closedir(dir);
    return unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

std::string program_files_folder() {
    std::string folder = get_environment("ZUPSFX_PROGRAM_FILES");
    if (folder.empty()) folder = geteuid() == 0 ? std::string("/opt") : xdg_folder("XDG_DATA_HOME", ".local/share");
    return folder.empty() ? folder : with_slash(folder);
}

PathForm classify_path_value(const std::string& value) {
    if (value.size() >= 2 && value[0] == '.' && (value[1] == '\\' || value[1] == '/')) return PathForm::current_folder;
    if (!value.empty() && (value[0] == '/' || value[0] == '\\')) return PathForm::as_is;
    return PathForm::program_files;
}

bool load_saved_path(const std::string& name, std::string& value) {
    const std::string file = saved_paths_file();
    std::string text;
    if (file.empty() || !read_whole(file, text)) return false;
    // The name ends at the line's first '=': only a line of exactly this name answers.
    if (name.find('=') != std::string::npos) return false;
    const std::string key = name + "=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (text.compare(pos, key.size(), key) == 0) {
            value = text.substr(pos + key.size(), end - pos - key.size());
            return true;
        }
        pos = end + 1;
    }
    return false;
}

bool store_saved_path(const std::string& name, const std::string& value) {
    // One line per package: a line break in either part would make a second one.
    if (name.find('\n') != std::string::npos || value.find('\n') != std::string::npos ||
        name.find('=') != std::string::npos)
        return false;
    const std::string file = saved_paths_file();
    if (file.empty()) return false;
    make_folders(file.substr(0, file.rfind('/')), 0700);
    std::string text, kept;
    read_whole(file, text);
    const std::string key = name + "=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos && text.compare(pos, key.size(), key) != 0) kept += text.substr(pos, end - pos) + "\n";
        pos = end + 1;
    }
    kept += key + value + "\n";
    return replace_file(file, kept, 0600);
}

void run_program(const std::string& command, bool presetup, bool temp_mode, ProgramWait* wait) {
    std::vector<std::string> words = split_posix_command(command);
    if (words.empty()) return;
    std::string program = to_os(words[0]);
    bool document = false;
    struct stat st;
    if (presetup && stat(program.c_str(), &st) != 0) {
        // Presetup runs what the installation brings (or names by its path), never a program
        // of the same name found on PATH: a missing one is skipped.
        if (stat((program + ".exe").c_str(), &st) != 0) return;
        program += ".exe";
    }
    if (stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::string full;
        if (full_path_name(program, full)) program = full;
        if (!executable_file(program)) {
            // A document: opened with the desktop's handler, when there is one.
            if (!have_opener()) return;
            words.assign({"xdg-open", program});
            program = "xdg-open";
            document = true;
        }
    }
    words[0] = program;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    // The program may write to the same output: ours comes first.
    flush_stdout_buffer();
    // A Presetup program is a file of the destination (or named by its path): no PATH search.
    const int started = presetup && !document
                            ? posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                            : posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (started != 0) return;
    if (temp_mode || presetup || (!document && wait != nullptr && wait->waits_for_setup())) {
        if (wait != nullptr) wait->begin_program_wait();
        for (;;) {
            int status;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) break;
            sleep_ms(100);
            if (wait != nullptr) wait->discard_one_message();
        }
        if (wait != nullptr) wait->end_program_wait();
    }
    // The opener hands the document on and ends at once: give the viewer a moment before the
    // run goes on (and, in TempMode, removes the folder the document is in).
    if (document) sleep_ms(presetup ? 200 : temp_mode ? 7000 : 1000);
    // The program may have moved or replaced folders: the kept one may name another by now.
    forget_parent_folder();
}

bool remove_tree(const std::string& path) {
    forget_parent_folder();
    return act_in_parent_folder(to_os(path), [](int folder, const char* leaf) { return remove_at(folder, leaf, 0); });
}

bool delete_at_reboot(const std::string&) { return false; }

std::string special_folder_path(SpecialFolder folder) {
    switch (folder) {
    case SpecialFolder::desktop:
        return xdg_folder("XDG_DESKTOP_DIR", "Desktop");
    case SpecialFolder::programs:
    case SpecialFolder::start_menu: {
        const std::string data = xdg_folder("XDG_DATA_HOME", ".local/share");
        return data.empty() ? data : with_slash(data) + "applications";
    }
    case SpecialFolder::startup: {
        const std::string config = xdg_folder("XDG_CONFIG_HOME", ".config");
        return config.empty() ? config : with_slash(config) + "autostart";
    }
    }
    return std::string();
}

const char* shortcut_extension() { return ".desktop"; }

namespace {

// A value of a desktop entry: line breaks and backslashes escaped.
std::string entry_value(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// One word of an Exec line: quoted when it holds a reserved character (a backslash, a quote,
// a dollar and a backquote escaped inside the quotes); '%' is doubled (field codes).
std::string exec_word(const std::string& word) {
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    std::string text;
    for (const char c : word) {
        if (c == '%') text += "%%";
        else text += c;
    }
    if (!text.empty() && text.find_first_of(kReserved) == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

bool create_shell_link(const std::string& target, const std::string& link, const std::string& description,
                       const std::string& arguments, const std::string& icon, const std::string& working_folder) {
    const std::string path = to_os(link);
    std::string name = path.substr(path.rfind('/') + 1);
    const std::string extension = shortcut_extension();
    if (name.size() > extension.size()) name.resize(name.size() - extension.size());
    std::string exec = exec_word(to_os(target));
    for (const std::string& word : split_posix_command(arguments)) exec += " " + exec_word(word);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + entry_value(name) + "\n";
    if (!description.empty()) text += "Comment=" + entry_value(description) + "\n";
    text += "Exec=" + entry_value(exec) + "\n";
    if (!working_folder.empty()) text += "Path=" + entry_value(to_os(working_folder)) + "\n";
    if (!icon.empty()) {
        // A file of the installation: desktops resolve no relative icon path, only theme names.
        std::string icon_path = to_os(icon);
        struct stat st;
        if (icon_path[0] != '/' && stat(icon_path.c_str(), &st) == 0) full_path_name(icon_path, icon_path);
        text += "Icon=" + entry_value(icon_path) + "\n";
    }
    // Desktops run a launcher only when it is executable.
    return replace_file(path, text, 0755);
}

void notify_folder_changed(const std::string&) {}

std::string temp_directory() {
    const std::string folder = get_environment("TMPDIR");
    return with_slash(folder.empty() ? std::string("/tmp") : folder);
}

bool create_private_folder(const std::string& path) {
    // mkdir never follows a link in the last component: an existing name of any kind fails.
    return mkdir(to_os(path).c_str(), 0700) == 0;
}

bool random_letters(size_t count, std::string& out) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<uint8_t> bytes(count);
    if (!system_random(bytes.data(), count)) return false;
    out.clear();
    for (const uint8_t b : bytes) out += kLetters[b % 62];
    return true;
}

}  // namespace zup::platform
