// Shared pieces of the archive tests: archives written to temporary files, a sink that records
// the message lines, and a walk over every header of an archive.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "support/errors.h"
#include "unit/test_frontend.h"

namespace zup::test {

using RecordingSink = zup::testing::ScriptedFrontend;

inline std::string all_lines(const RecordingSink& sink) {
    std::string s;
    for (const std::string& l : sink.lines) s += l + "\n";
    return s;
}

// A file holding the given bytes, removed when the object goes.
class TempArchive {
public:
    explicit TempArchive(const std::vector<uint8_t>& bytes) {
        static int counter = 0;
        // Tests run as separate processes side by side: the process id keeps their files apart.
        path_ = ::testing::TempDir() + "zup_archive_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".zup";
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
