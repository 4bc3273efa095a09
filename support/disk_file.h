// Every file the program reads or writes. Failures of read, write, seek and close become
// messages and fatal errors unless report_errors is off; open files are listed so that a fatal
// error can close them and remove half-written output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace zup {

struct ArchiveTime;

enum SeekMethod : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class DiskFile {
public:
    DiskFile() = default;
    virtual ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // name is in the ANSI code page; wide_name (UTF-16) wins where given and not empty.
    bool open(const std::string& name, const std::u16string& wide_name = {}, bool update = false,
              bool shared = false);
    // open without update or sharing; "Cannot open %s" on failure (no exit code).
    bool open_or_report(const std::string& name, const std::u16string& wide_name = {});
    // A new file (what had the name is replaced, never written through a link); unix_mode: its
    // permission bits from the start where the system has them.
    bool create(const std::string& name, const std::u16string& wide_name = {}, uint32_t unix_mode = 0666);
    // A file made where nothing had the name (false when something has it, or when the system
    // offers no such call: create is the general way). It is a regular file of its own from the
    // start, so no question about it goes to the system.
    bool create_new(const std::string& name, const std::u16string& wide_name, uint32_t unix_mode);
    // The attributes and permission bits a file made by create_new must end with, set on the open
    // file; false when the file was not made so or the system cannot: then they are set by name
    // after closing.
    bool set_final_mode(uint32_t attributes, uint32_t unix_mode);
    // create; on failure exit code 9 and "Cannot create %s".
    bool create_or_report(const std::string& name, const std::u16string& wide_name = {});
    bool close();
    bool close_and_delete();

    // Count read (0 at the end), or -1 when the read failed and report_errors is off.
    int32_t read(void* buffer, uint32_t size);
    // Writes everything or ends the run (after the retry question).
    void write(const void* buffer, uint32_t size);
    bool seek(int64_t offset, int method = kSeekBegin);
    int64_t tell();
    int64_t file_length();
    void truncate_at(int64_t offset);
    uint8_t read_byte();
    bool set_end();
    // A missing or absent (year 0) time leaves that time as it is.
    void set_times(const ArchiveTime* modification, const ArchiveTime* creation = nullptr,
                   const ArchiveTime* access = nullptr);
    bool set_attributes(uint32_t attributes);
    bool is_device_or_pipe() const;

    // Reads go through a buffer of their own: a run of small reads and seeks nearby (headers and
    // the data of small files) costs one call into the system per buffer. For files only read.
    void set_read_ahead(bool on);

    bool is_open() const { return handle_ != platform::kInvalidFile; }
    bool created() const { return created_; }
    void set_report_errors(bool on) { report_errors_ = on; }
    bool report_errors() const { return report_errors_; }
    const std::string& name() const { return name_; }
    const std::u16string& wide_name() const { return wide_name_; }
    uint32_t close_count() const { return close_count_; }

private:
    void store_names(const std::string& name, const std::u16string& wide_name);
    void enter_table();
    void leave_table();
    void drop_read_ahead();
    int32_t read_through(void* buffer, uint32_t size);

    platform::FileHandle handle_ = platform::kInvalidFile;
    bool created_ = false;
    // Made by create_new, with these bits asked for.
    bool fresh_ = false;
    uint32_t fresh_mode_ = 0;
    // The read-ahead buffer holds ahead_len_ bytes that end at the system's position os_pos_
    // (-1: not known yet); ahead_at_ of them are consumed.
    std::unique_ptr<uint8_t[]> ahead_;
    uint32_t ahead_len_ = 0;
    uint32_t ahead_at_ = 0;
    int64_t os_pos_ = -1;
    bool report_errors_ = true;
    std::string name_;
    std::u16string wide_name_;
    uint32_t close_count_ = 0;
};

// Records a file's position and puts it back on leaving the scope, unless the file was closed
// (and maybe reopened) meanwhile.
class PositionGuard {
public:
    explicit PositionGuard(DiskFile& file) : file_(file), pos_(file.tell()), closes_(file.close_count()) {}
    ~PositionGuard() {
        if (file_.close_count() == closes_) file_.seek(pos_, kSeekBegin);
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    DiskFile& file_;
    int64_t pos_;
    uint32_t closes_;
};

// The number of slots of the open-file table: a file opened when all are taken is not listed.
constexpr int kOpenFileSlots = 256;
int open_file_count();
// Closes every open file, deleting the ones the run created; false when one would not close.
bool close_all_files();

}  // namespace zup
