// Runs real self-extractors as child processes: a stub with an archive appended, started in a
// destination folder with the given arguments and standard input, its output and exit code kept.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace zup::e2e {

namespace fs = std::filesystem;

struct RunResult {
    int exit_code = -1;
    std::string output;
};

// The Linux stub of this build and the Windows one named by ZUP_WINDOWS_STUB, else by
// ZUP_WIN64_STUB (empty when absent).
fs::path linux_stub();
fs::path windows_stub();
// tests/wine/run_wine.sh: runs a Windows program with the loader its kind needs.
fs::path wine_runner();
// The Windows stub is built and this machine runs its kind under Wine.
bool wine_available();

// A fresh empty folder under the test temp folder, removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Writes stub + archive as the self-extractor at exe.
void make_sfx(const fs::path& stub, const std::vector<uint8_t>& archive, const fs::path& exe);

// Where a child's standard output and error go: an unlinked temporary file, read once the child
// has ended. Not a pipe: the processes a Wine session starts with its first program inherit that
// program's output and keep it open for a second or more after it has ended, and a pipe's
// reader would wait for them.
class OutputFile {
public:
    OutputFile() : file_(std::tmpfile()) {}
    ~OutputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool ok() const { return file_ != nullptr; }
    // In the child: makes the file its standard output and error.
    void attach() const;
    // Everything written to it.
    std::string text() const;

private:
    FILE* file_;
};

// Runs exe (under Wine for a .exe) with cwd as the current folder. A Windows stub gets -q for
// -s: it never opens a window, so it answers no question from the input (tests/e2e/gui_wine.sh
// drives its dialogs).
// file_size_limit > 0 caps what the process may write to one file (a full disk).
RunResult run_program(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
                      const std::string& input = std::string(), long file_size_limit = 0);

std::vector<uint8_t> read_file_bytes(const fs::path& path);
void write_file_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);
// Every regular file and folder under root, as relative '/'-separated names (folders end in '/').
std::vector<std::string> list_tree(const fs::path& root);

inline std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A stored entry holding the text.
inline ArchiveEntry stored(const std::string& name, const std::string& text) {
    ArchiveEntry e;
    e.name = name;
    e.data = bytes_of(text);
    return e;
}

}  // namespace zup::e2e
