#include "e2e/sfx_runner.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zup::e2e {

namespace {
// The stub named by the environment, else the one this build was configured with.
fs::path configured(const char* variable, const char* built_in) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != 0) return fs::path(value);
    return fs::path(built_in);
}
}  // namespace

fs::path linux_stub() {
    // The shipped (musl) stub when it was built, else this build's own.
    const fs::path stub = configured("ZUP_LINUX_STUB", ZUP_LINUX_STUB_PATH);
    if (!stub.empty() && fs::exists(stub)) return stub;
    return fs::path(ZUP_BINARY_DIR) / "zupsfx";
}

fs::path windows_stub() {
    // ZUP_WINDOWS_STUB runs these tests on another Windows stub (the 32-bit one).
    const char* other = std::getenv("ZUP_WINDOWS_STUB");
    if (other != nullptr && *other != 0) return fs::path(other);
    return configured("ZUP_WIN64_STUB", ZUP_WIN64_STUB_PATH);
}

fs::path wine_runner() { return fs::path(ZUP_SOURCE_DIR) / "tests" / "wine" / "run_wine.sh"; }

bool wine_available() {
    const fs::path stub = windows_stub();
    if (stub.empty() || !fs::exists(stub)) return false;
    const std::string probe = "bash '" + wine_runner().string() + "' --can-run '" + stub.string() + "' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

TempDir::TempDir(const std::string& tag) {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("zup_e2e_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and folders made by a run must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void make_sfx(const fs::path& stub, const std::vector<uint8_t>& archive, const fs::path& exe) {
    std::vector<uint8_t> bytes = read_file_bytes(stub);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    write_file_bytes(exe, bytes);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
}

void OutputFile::attach() const {
    const int fd = fileno(file_);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
}

std::string OutputFile::text() const {
    std::string text;
    char buffer[4096];
    ssize_t n;
    const int fd = fileno(file_);
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

RunResult run_program(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
                      const std::string& input, long file_size_limit) {
    RunResult result;
    int in_pipe[2];
    const OutputFile output;
    if (!output.ok() || pipe(in_pipe) != 0) return result;
    const bool windows = exe.extension() == ".exe";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        output.attach();
        close(in_pipe[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (file_size_limit > 0) {
            // Writes past the limit then fail with EFBIG instead of killing the process.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<std::string> argv_strings;
        if (windows) {
            // The loader the program's kind needs, in the tests' own Wine prefix.
            argv_strings.push_back("bash");
            argv_strings.push_back(wine_runner().string());
        }
        argv_strings.push_back(exe.string());
        for (const std::string& arg : args) {
            // The Windows stub shows its start dialog after errors even with -s; -q is -s without
            // any window, lines on standard output and every question answered with Cancel.
            argv_strings.push_back(windows && arg == "-s" ? std::string("-q") : arg);
        }
        std::vector<char*> argv;
        for (std::string& s : argv_strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    if (!input.empty()) {
        const ssize_t written = write(in_pipe[1], input.data(), input.size());
        (void)written;
    }
    close(in_pipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.output = output.text();
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (windows) result.output.erase(std::remove(result.output.begin(), result.output.end(), '\r'), result.output.end());
    return result;
}

std::vector<std::string> list_tree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) name += '/';
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zup::e2e
