// The packer's inputs as files: a file read in pieces, and small files (stub, comment, tables,
// password) read whole.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace zup {

class FileInput : public PackInput {
public:
    explicit FileInput(const std::string& utf8_path);
    bool is_open() const { return in_.is_open(); }
    bool read(uint8_t* buffer, size_t size, size_t& got) override;

private:
    std::ifstream in_;
};

// The PackOpener of files: the item's source opened, null when it cannot be read.
std::unique_ptr<PackInput> open_file_input(const PackItem& item);

// Reads a file whole; false (with errno as the system left it, or 0) when it cannot.
bool read_whole_file(const std::string& utf8_path, std::vector<uint8_t>& data);
// "cannot read WHAT PATH: reason", right after read_whole_file failed.
std::string read_failure(const std::string& what, const std::string& utf8_path);

}  // namespace zup
