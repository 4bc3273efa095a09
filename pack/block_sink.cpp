#include "pack/block_sink.h"

#include "pack/archive_writer.h"
#include "pack/encrypt.h"

namespace zup {

BlockSink::BlockSink(const PackOptions& options, const PackRandom& random) : options_(options) {
    if (options.encrypt_headers && options.has_password()) {
        random(salt_.data(), salt_.size());
        cipher_ready_ = true;
    }
}

size_t BlockSink::stored_header_size(size_t head_size) const {
    return cipher_ready_ ? kFileSaltSize + aes_padded_size(head_size) : head_size;
}

void BlockSink::put(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) const {
    const size_t head_size = block[5] | (size_t(block[6]) << 8);
    if (!cipher_ready_) {
        out.insert(out.end(), block.begin(), block.end());
        return;
    }
    std::vector<uint8_t> head(block.begin(), block.begin() + static_cast<ptrdiff_t>(head_size));
    // The reader starts a new chain for every header: the key and IV come from the salt. One
    // salt serves the archive, so that the key is derived once.
    encipher_data(head, *options_.password, salt_.data(), false);
    out.insert(out.end(), salt_.begin(), salt_.end());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), block.begin() + static_cast<ptrdiff_t>(head_size), block.end());
}

}  // namespace zup
