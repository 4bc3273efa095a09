/*
 * Runs reads, writes and seeks on one system file handle, with an optional read-ahead buffer
 * between the reader and the system. os_pos_, ahead_len_ and ahead_at_ together tell where the
 * reader stands; read, seek and tell keep them in step, while write and set_end drop the buffer
 * before they touch the file. Opened files are listed in a global table, while it has a free slot,
 * and close_all_files walks it when a fatal error ends the run. With report_errors_ on, a failed
 * read, write, seek or close can end in fatal_error.
 */
#include "support/disk_file.h"

#include <cstring>

#include "support/errors.h"
#include "support/file_time.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

DiskFile* g_open_files[kOpenFileSlots] = {};
// Above zero while close_all_files walks the table; close then leaves a file that would not close
// in its slot.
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

// The read-ahead buffer; a read at least half as long goes straight to the caller's buffer.
constexpr uint32_t kReadAhead = 0x10000;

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
        // With reporting on, a failed close would call fatal_error, which calls close_all_files
        // again from inside this loop.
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

// An output file still open here is taken as half-written and deleted; an explicit close before
// destruction is what keeps it.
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
    fresh_ = false;
    const platform::FileHandle handle = platform::open_file(name, wide_name, update, shared);
    if (handle == platform::kInvalidFile) return false;
    handle_ = handle;
    ahead_len_ = ahead_at_ = 0;
    os_pos_ = 0;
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
    fresh_ = false;
    handle_ = platform::create_file(name, wide_name, unix_mode);
    // Stored before the check for failure, since create_or_report puts name_ into its message.
    store_names(name, wide_name);
    ahead_len_ = ahead_at_ = 0;
    os_pos_ = 0;
    if (handle_ == platform::kInvalidFile) return false;
    enter_table();
    return true;
}

bool DiskFile::create_new(const std::string& name, const std::u16string& wide_name, uint32_t unix_mode) {
    const platform::FileHandle handle = platform::create_new_file(name, wide_name, unix_mode);
    if (handle == platform::kInvalidFile) return false;
    handle_ = handle;
    created_ = true;
    fresh_ = true;
    fresh_mode_ = unix_mode;
    store_names(name, wide_name);
    ahead_len_ = ahead_at_ = 0;
    os_pos_ = 0;
    enter_table();
    return true;
}

bool DiskFile::set_final_mode(uint32_t attributes, uint32_t unix_mode) {
    return is_open() && fresh_ && platform::set_new_file_mode(handle_, fresh_mode_, attributes, unix_mode);
}

void DiskFile::set_read_ahead(bool on) {
    if (on && !ahead_) ahead_ = std::make_unique<uint8_t[]>(kReadAhead);
    if (!on && ahead_) {
        drop_read_ahead();
        ahead_.reset();
    }
}

void DiskFile::drop_read_ahead() {
    if (ahead_at_ != ahead_len_ && is_open()) {
        // The system is ahead of the reader: back to where the reader is.
        const int64_t pos = tell();
        // tell works from ahead_len_ and ahead_at_, so the position is taken before they are
        // cleared. With 65536 bytes buffered from offset 0 and 100 consumed, the system goes back
        // from 65536 to 100.
        ahead_len_ = ahead_at_ = 0;
        os_pos_ = platform::seek_file(handle_, pos, kSeekBegin);
    }
    ahead_len_ = ahead_at_ = 0;
}

int32_t DiskFile::read_through(void* buffer, uint32_t size) {
    int32_t got = platform::read_file(handle_, buffer, size);
    // A device or pipe that refuses a large request gets a second try with 20000 bytes; the caller
    // then sees a short count, not an error.
    if (got < 0 && is_device_or_pipe() && size > 20000) got = platform::read_file(handle_, buffer, 20000);
    if (got >= 0 && os_pos_ >= 0) os_pos_ += got;
    if (got < 0) os_pos_ = -1;
    return got;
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
        // Outside close_all_files a file that failed to close leaves the table too, so the
        // fatal_error below does not come back to it.
        if (ok || g_closing_all_depth == 0) leave_table();
        handle_ = platform::kInvalidFile;
        fresh_ = false;
        ahead_len_ = ahead_at_ = 0;
        os_pos_ = -1;
        if (!ok && report_errors_) {
            report_error(kTextCloseError);
            fatal_error(kExitFatal);
        }
    }
    // Counted even when nothing was open; PositionGuard compares the count to notice a close
    // within its scope.
    ++close_count_;
    return ok;
}

bool DiskFile::close_and_delete() {
    if (is_open()) close();
    return platform::remove_file(name_, wide_name_);
}

// Hands out what the buffer still holds, then goes to the system once for the rest, so the count
// can be short before the end of the file. With 10 bytes left and 50 asked for, 10 are copied, the
// buffer is refilled, 40 more are copied and ahead_at_ ends at 40.
int32_t DiskFile::read(void* buffer, uint32_t size) {
    if (!ahead_) {
        const int32_t got = read_through(buffer, size);
        if (got < 0 && report_errors_) read_failure(name_);
        return got;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t kept = ahead_len_ - ahead_at_ < size ? ahead_len_ - ahead_at_ : size;
    if (kept != 0) std::memcpy(out, ahead_.get() + ahead_at_, kept);
    ahead_at_ += kept;
    if (kept == size) return static_cast<int32_t>(size);
    // The buffer is used up: the reader stands where the system does.
    ahead_len_ = ahead_at_ = 0;
    const uint32_t rest = size - kept;
    int32_t got;
    if (rest >= kReadAhead / 2) {
        got = read_through(out + kept, rest);
    } else {
        got = read_through(ahead_.get(), kReadAhead);
        if (got > 0) {
            ahead_len_ = static_cast<uint32_t>(got);
            ahead_at_ = ahead_len_ < rest ? ahead_len_ : rest;
            std::memcpy(out + kept, ahead_.get(), ahead_at_);
            got = static_cast<int32_t>(ahead_at_);
        }
    }
    if (got < 0) {
        // Bytes already delivered win over the error; the next read finds the buffer empty and
        // goes to the system again.
        if (kept != 0) return static_cast<int32_t>(kept);
        if (report_errors_) read_failure(name_);
        return got;
    }
    return static_cast<int32_t>(kept) + got;
}

void DiskFile::write(const void* buffer, uint32_t size) {
    if (size == 0) return;
    drop_read_ahead();
    // The write moves the system's position without os_pos_ following, so it is marked unknown and
    // tell asks for it.
    os_pos_ = -1;
    for (;;) {
        uint32_t written = 0;
        if (platform::write_file(handle_, buffer, size, &written)) return;
        if (!report_errors_) return;
        // write_failure does not return, so going on means Retry. If 100 of 1000 bytes went out,
        // the seek goes back 100 and all 1000 are written again.
        if (!ask_write_retry(name_)) write_failure(name_);
        // Overwrite the partial write on the retry.
        if (written > 0 && written < size) seek(-static_cast<int64_t>(written), kSeekCurrent);
    }
}

bool DiskFile::seek(int64_t offset, int method) {
    if (!is_open()) return true;
    if (offset < 0 && method != kSeekBegin) {
        // Backward offsets become absolute first: -22 from the end of a 1000-byte file is 978.
        // file_length seeks to the end with offset 0, so it does not come back through this
        // branch.
        const int64_t base = method == kSeekCurrent ? tell() : file_length();
        offset += base;
        method = kSeekBegin;
    }
    if (ahead_ && method == kSeekCurrent) {
        // Relative to where the reader is, not to where the system has read up to.
        offset += tell();
        method = kSeekBegin;
    }
    // A target inside the buffered span moves only ahead_at_. With os_pos_ 70000 and ahead_len_
    // 65536 the span starts at 4464, so offset 5000 gives ahead_at_ 536; offset 70000 leaves the
    // buffer fully consumed.
    if (ahead_ && method == kSeekBegin && os_pos_ >= 0 && offset >= os_pos_ - ahead_len_ && offset <= os_pos_) {
        ahead_at_ = static_cast<uint32_t>(offset - (os_pos_ - ahead_len_));
        return true;
    }
    ahead_len_ = ahead_at_ = 0;
    const int64_t pos = offset < 0 ? -1 : platform::seek_file(handle_, offset, method);
    os_pos_ = pos;
    if (pos < 0) {
        if (report_errors_) seek_failure();
        return false;
    }
    return true;
}

int64_t DiskFile::tell() {
    if (ahead_ && os_pos_ >= 0) return os_pos_ - ahead_len_ + ahead_at_;
    const int64_t pos = platform::seek_file(handle_, 0, kSeekCurrent);
    if (pos < 0 && report_errors_) seek_failure();
    if (ahead_ && pos >= 0) {
        os_pos_ = pos;
        return pos - ahead_len_ + ahead_at_;
    }
    return pos;
}

int64_t DiskFile::file_length() {
    // The guard restores the position after tell's result is taken. The seek to the end empties
    // the read-ahead buffer, so asking for the length between small reads costs a refill.
    PositionGuard guard(*this);
    seek(0, kSeekEnd);
    return tell();
}

void DiskFile::truncate_at(int64_t offset) {
    const bool reporting = report_errors_;
    // Off for this seek alone: a position that cannot be reached skips the cut instead of ending
    // the run, and the final rewind reports as the caller had set it.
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
    // In the order set_file_times is given them, not that of this method's parameters.
    const ArchiveTime* times[3] = {creation, access, modification};
    for (int i = 0; i < 3; ++i)
        if (times[i] != nullptr && times[i]->year != 0 && archive_time_to_filetime(*times[i], &ticks[i]))
            given[i] = &ticks[i];
    platform::set_file_times(handle_, given[0], given[1], given[2]);
}

bool DiskFile::set_attributes(uint32_t attributes) { return set_file_attributes(name_, wide_name_, attributes); }

bool DiskFile::set_end() {
    if (!is_open()) return false;
    // set_end_of_file gets only the handle, so the system must first stand where the reader does.
    drop_read_ahead();
    return platform::set_end_of_file(handle_);
}

bool DiskFile::is_device_or_pipe() const {
    // A file create_new made is a regular file: no need to ask.
    return is_open() && !fresh_ && platform::is_char_device_or_pipe(handle_);
}

}  // namespace zup
