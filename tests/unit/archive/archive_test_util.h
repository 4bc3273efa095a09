// Shared pieces of the archive tests: archives written to temporary files, a sink that records
// the message lines, and a walk over every header of an archive.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "support/errors.h"
#include "support/report.h"

namespace zup::test {

class RecordingSink : public Frontend {
public:
    RecordingSink() { set_frontend(this); }
    ~RecordingSink() { set_frontend(nullptr); }
    void add_line(const std::string& text, bool) override { lines.push_back(text); }
    bool running() const override { return true; }
    void cancel_run() override {}
    bool ask_write_retry(const std::string&) override { return false; }
    void end_of_run() override {}
    void pump_one_message() override {}
    bool announce_file(const std::string&, bool) override { return true; }
    void show_progress(uint64_t, uint64_t) override {}
    bool ask_password(const std::string&, std::string&) override { return false; }
    OverwriteAnswer ask_overwrite(std::string&, int64_t, uint32_t) override { return OverwriteAnswer::cancel; }
    bool ask_next_volume(std::string&) override { return false; }
    std::string all() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }
    std::vector<std::string> lines;
};

// A file holding the given bytes, removed when the object goes.
class TempArchive {
public:
    explicit TempArchive(const std::vector<uint8_t>& bytes) {
        static int counter = 0;
        path_ = testing::TempDir() + "zup_archive_test_" + std::to_string(++counter) + ".zup";
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempArchive() { std::remove(path_.c_str()); }
    TempArchive(const TempArchive&) = delete;
    TempArchive& operator=(const TempArchive&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every header read after the main block, in order, and what the run recorded.
struct Walk {
    bool is_archive = false;
    std::vector<uint8_t> types;
    std::vector<std::string> names;  // file and sub-block names, in order
    std::vector<std::string> lines;
    int exit = 0;
};

inline Walk walk_archive(const std::string& path, bool tolerant = true) {
    Walk w;
    RecordingSink sink;
    reset_exit_code();
    ArchiveReader reader;
    if (!reader.open(path)) {
        ADD_FAILURE() << "cannot open " << path;
        return w;
    }
    w.is_archive = reader.is_archive(tolerant);
    if (w.is_archive) {
        for (int guard = 0; guard < 10000 && reader.is_open() && reader.read_header() > 0; ++guard) {
            w.types.push_back(reader.header_type());
            if (reader.header_type() == kBlockFile) w.names.push_back(reader.file_block().name);
            if (reader.header_type() == kBlockSub) w.names.push_back(reader.sub_block().name);
            if (reader.header_type() == kBlockEnd) break;
            reader.seek_to_next();
        }
    }
    w.lines = sink.lines;
    w.exit = exit_code();
    reset_exit_code();
    return w;
}

inline Walk walk_bytes(const std::vector<uint8_t>& bytes, bool tolerant = true) {
    TempArchive file(bytes);
    return walk_archive(file.path(), tolerant);
}

}  // namespace zup::test
