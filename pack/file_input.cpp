/*
 * Reads inputs through binary streams, in pieces with FileInput or whole into a vector, and words
 * the message when a whole read fails.
 */
#include "pack/file_input.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "pack/utf8_path.h"

namespace zup {

FileInput::FileInput(const std::string& utf8_path) : in_(path_from_utf8(utf8_path), std::ios::binary) {}

bool FileInput::read(uint8_t* buffer, size_t size, size_t& got) {
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    got = static_cast<size_t>(in_.gcount());
    // A short read counts as success at the end of the file; got then tells how much arrived,
    // possibly 0.
    return !in_.bad() && (got == size || in_.eof());
}

std::unique_ptr<PackInput> open_file_input(const PackItem& item) {
    auto input = std::make_unique<FileInput>(item.source);
    if (!input->is_open()) return nullptr;
    return input;
}

bool read_whole_file(const std::string& utf8_path, std::vector<uint8_t>& data) {
    // Cleared so that read_failure cannot report an error left by an earlier call.
    errno = 0;
    std::ifstream in(path_from_utf8(utf8_path), std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string read_failure(const std::string& what, const std::string& utf8_path) {
    // Taken first, since building the text may change errno.
    const int error_number = errno;
    std::string text = "cannot read " + what + utf8_path;
    if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
    return text;
}

}  // namespace zup
