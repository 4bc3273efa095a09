#include "pack/volume_files.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "pack/utf8_path.h"
#include "platform/host.h"
#include "support/path.h"

namespace zup {

namespace fs = std::filesystem;

namespace {

// The names are kept as C strings made before each file is created, so that the handler only
// calls unlink.
constexpr size_t kMaxInterruptNames = 4096;
const char* volatile g_interrupt_names[kMaxInterruptNames];
volatile std::sig_atomic_t g_interrupt_count = 0;

extern "C" void remove_outputs_and_end(int signal_number) {
    // The signer first: it would write its file after the names are gone.
    platform::end_running_program(signal_number);
    for (std::sig_atomic_t i = 0; i < g_interrupt_count; ++i)
        if (g_interrupt_names[i] != nullptr) unlink(g_interrupt_names[i]);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void remove_on_interrupt(const std::string& name) {
    if (g_interrupt_count >= static_cast<std::sig_atomic_t>(kMaxInterruptNames)) return;
    // Lives to the end of the process: the handler may run at any time.
    g_interrupt_names[g_interrupt_count] = strdup(name.c_str());
    g_interrupt_count = g_interrupt_count + 1;
}

void keep_outputs_on_interrupt() { g_interrupt_count = 0; }

void remove_outputs_on_interrupt() {
    std::signal(SIGINT, remove_outputs_and_end);
    std::signal(SIGTERM, remove_outputs_and_end);
#ifdef SIGHUP
    std::signal(SIGHUP, remove_outputs_and_end);
#endif
}

bool VolumeFiles::begin_volume(size_t index) {
    temporary_.push_back(output_ + ".zup-tmp" + std::to_string(index));
    remove_on_interrupt(temporary_.back());
    errno = 0;
    out_.open(path_from_utf8(temporary_.back()), std::ios::binary | std::ios::trunc);
    return out_.is_open() || failed();
}

bool VolumeFiles::write(const uint8_t* data, size_t size) {
    written_ += size;
    errno = 0;
    return static_cast<bool>(out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size))) ||
           failed();
}

bool VolumeFiles::end_volume() {
    errno = 0;
    out_.flush();
    const bool ok = static_cast<bool>(out_);
    out_.close();
    return ok || failed();
}

bool VolumeFiles::commit(bool old_names, std::string& error) {
    names_ = volume_file_names(output_, temporary_.size(), old_names);
    for (size_t i = 0; i < names_.size(); ++i) {
        std::error_code ec;
        fs::rename(path_from_utf8(temporary_[i]), path_from_utf8(names_[i]), ec);
        if (ec) {
            // The reason before the removals below reuse ec.
            error = "cannot write " + names_[i] + ": " + ec.message();
            for (size_t k = 0; k < i; ++k) fs::remove(path_from_utf8(names_[k]), ec);
            discard();
            return false;
        }
    }
    temporary_.clear();
    return true;
}

void VolumeFiles::discard() {
    if (out_.is_open()) out_.close();
    std::error_code ec;
    for (const std::string& name : temporary_) fs::remove(path_from_utf8(name), ec);
    temporary_.clear();
}

bool VolumeFiles::failed() {
    const int error_number = errno;
    if (failure_.empty()) {
        failure_ = "cannot write " + (temporary_.empty() ? output_ : temporary_.back());
        if (error_number != 0) failure_ += std::string(": ") + std::strerror(error_number);
    }
    return false;
}

std::vector<std::string> volume_file_names(const std::string& output, size_t count, bool old_names) {
    std::vector<std::string> names;
    std::string name = output;
    if (!old_names && count > 1) {
        // A name that already carries a ".partN" number keeps it; any other gets ".part1", so
        // that the number the extractor counts up is that one and not a digit of the name.
        const size_t base = name_part(name);
        bool numbered = false;
        for (size_t at = name.find(".part", base); at != std::string::npos; at = name.find(".part", at + 1))
            if (at + 5 < name.size() && name[at + 5] >= '0' && name[at + 5] <= '9') numbered = true;
        if (!numbered) {
            const size_t dot = get_extension(name);
            name.insert(dot == std::string::npos ? name.size() : dot, ".part1");
        }
    }
    for (size_t i = 0; i < count; ++i) {
        names.push_back(name);
        next_volume_name(name, old_names);
    }
    return names;
}

}  // namespace zup
