#include "support/disk_file.h"

#include "support/errors.h"
#include "support/file_time.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

DiskFile* g_open_files[kOpenFileSlots] = {};
int g_closing_all_depth = 0;

void read_failure(const std::string& name) {
    report_error(kTextReadError, name);
    fatal_error(kExitFatal);
}

void write_failure(const std::string& name) {
    report_error(kTextWriteError, name);
    fatal_error(kExitWrite);
}

[[noreturn]] void seek_failure() { fatal_error(kExitFatal); }

bool ask_write_retry(const std::string& name) {
    Frontend* sink = frontend();
    return sink != nullptr && sink->ask_write_retry(format_text(kTextWriteError, name));
}

}  // namespace

int open_file_count() {
    int n = 0;
    for (DiskFile* f : g_open_files)
        if (f != nullptr) ++n;
    return n;
}

bool close_all_files() {
    ++g_closing_all_depth;
    bool all_closed = true;
    for (DiskFile*& slot : g_open_files) {
        if (slot == nullptr) continue;
        DiskFile* file = slot;
        file->set_report_errors(false);
        const bool closed = file->created() ? file->close_and_delete() : file->close();
        if (closed)
            slot = nullptr;
        else
            all_closed = false;
    }
    --g_closing_all_depth;
    return all_closed;
}

DiskFile::~DiskFile() {
    if (is_open()) {
        if (created_)
            close_and_delete();
        else
            close();
    }
}

void DiskFile::store_names(const std::string& name, const std::u16string& wide_name) {
    wide_name_ = wide_name;
    if (!name.empty() || wide_name.empty()) {
        name_ = name;
    } else {
        // Messages need a narrow name; the OS-level form of the wide one serves.
        name_.clear();
        for (char16_t c : wide_name) name_ += c < 0x80 ? static_cast<char>(c) : '?';
    }
}

void DiskFile::enter_table() {
    for (DiskFile*& slot : g_open_files) {
        if (slot == nullptr) {
            slot = this;
            return;
        }
    }
}

void DiskFile::leave_table() {
    for (DiskFile*& slot : g_open_files)
        if (slot == this) slot = nullptr;
}

bool DiskFile::open(const std::string& name, const std::u16string& wide_name, bool update, bool shared) {
    created_ = false;
    const platform::FileHandle handle = platform::open_file(name, wide_name, update, shared);
    if (handle == platform::kInvalidFile) return false;
    handle_ = handle;
    store_names(name, wide_name);
    enter_table();
    return true;
}

bool DiskFile::open_or_report(const std::string& name, const std::u16string& wide_name) {
    if (open(name, wide_name)) return true;
    report_error(kTextCannotOpen, name.empty() ? name_ : name);
    return false;
}

bool DiskFile::create(const std::string& name, const std::u16string& wide_name, uint32_t unix_mode) {
    created_ = true;
    handle_ = platform::create_file(name, wide_name, unix_mode);
    store_names(name, wide_name);
    if (handle_ == platform::kInvalidFile) return false;
    enter_table();
    return true;
}

bool DiskFile::create_or_report(const std::string& name, const std::u16string& wide_name) {
    if (create(name, wide_name)) return true;
    set_exit_code(kExitCreate);
    report_error(kTextCannotCreate, name_);
    return false;
}

bool DiskFile::close() {
    bool ok = true;
    if (is_open()) {
        ok = platform::close_file(handle_);
        if (ok || g_closing_all_depth == 0) leave_table();
        handle_ = platform::kInvalidFile;
        if (!ok && report_errors_) {
            report_error(kTextCloseError);
            fatal_error(kExitFatal);
        }
    }
    ++close_count_;
    return ok;
}

bool DiskFile::close_and_delete() {
    if (is_open()) close();
    return platform::remove_file(name_, wide_name_);
}

int32_t DiskFile::read(void* buffer, uint32_t size) {
    int32_t got = platform::read_file(handle_, buffer, size);
    if (got < 0 && is_device_or_pipe() && size > 20000) got = platform::read_file(handle_, buffer, 20000);
    if (got < 0 && report_errors_) read_failure(name_);
    return got;
}

void DiskFile::write(const void* buffer, uint32_t size) {
    if (size == 0) return;
    for (;;) {
        uint32_t written = 0;
        if (platform::write_file(handle_, buffer, size, &written)) return;
        if (!report_errors_) return;
        if (!ask_write_retry(name_)) write_failure(name_);
        // Overwrite the partial write on the retry.
        if (written > 0 && written < size) seek(-static_cast<int64_t>(written), kSeekCurrent);
    }
}

bool DiskFile::seek(int64_t offset, int method) {
    if (!is_open()) return true;
    if (offset < 0 && method != kSeekBegin) {
        const int64_t base = method == kSeekCurrent ? tell() : file_length();
        offset += base;
        method = kSeekBegin;
    }
    if (offset < 0 || platform::seek_file(handle_, offset, method) < 0) {
        if (report_errors_) seek_failure();
        return false;
    }
    return true;
}

int64_t DiskFile::tell() {
    const int64_t pos = platform::seek_file(handle_, 0, kSeekCurrent);
    if (pos < 0 && report_errors_) seek_failure();
    return pos;
}

int64_t DiskFile::file_length() {
    PositionGuard guard(*this);
    seek(0, kSeekEnd);
    return tell();
}

void DiskFile::truncate_at(int64_t offset) {
    const bool reporting = report_errors_;
    report_errors_ = false;
    const bool sought = seek(offset, kSeekBegin);
    report_errors_ = reporting;
    if (sought) set_end();
    seek(0, kSeekBegin);
}

uint8_t DiskFile::read_byte() {
    uint8_t byte = 0;
    return read(&byte, 1) == 1 ? byte : 0;
}

void DiskFile::set_times(const ArchiveTime* modification, const ArchiveTime* creation, const ArchiveTime* access) {
    if (!is_open()) return;
    // A missing or absent time is passed as null, which leaves it as it is.
    uint64_t ticks[3];
    const uint64_t* given[3] = {nullptr, nullptr, nullptr};
    const ArchiveTime* times[3] = {creation, access, modification};
    for (int i = 0; i < 3; ++i)
        if (times[i] != nullptr && times[i]->year != 0 && archive_time_to_filetime(*times[i], &ticks[i]))
            given[i] = &ticks[i];
    platform::set_file_times(handle_, given[0], given[1], given[2]);
}

bool DiskFile::set_attributes(uint32_t attributes) { return set_file_attributes(name_, wide_name_, attributes); }

bool DiskFile::set_end() { return is_open() && platform::set_end_of_file(handle_); }

bool DiskFile::is_device_or_pipe() const {
    return is_open() && platform::is_char_device_or_pipe(handle_);
}

}  // namespace zup
