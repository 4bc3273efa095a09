#include "pack/block_sink.h"

#include "pack/encrypt.h"

namespace zup {

BlockSink::BlockSink(const PackOptions& options, const PackRandom& random) {
    if (options.encrypt_headers && options.has_password()) {
        random(salt_.data(), salt_.size());
        KeyDeriver deriver;
        deriver.compute(*options.password, salt_.data(), false, key_);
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
    head.resize(aes_padded_size(head.size()), 0);
    // The reader starts a new chain for every header: the key and IV come from the salt. One
    // salt serves the archive, so that the key is derived once.
    Aes128Encryptor cipher;
    cipher.set_key(key_.key, key_.iv);
    cipher.encrypt_in_place(head.data(), static_cast<ptrdiff_t>(head.size()));
    out.insert(out.end(), salt_.begin(), salt_.end());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), block.begin() + static_cast<ptrdiff_t>(head_size), block.end());
}

}  // namespace zup
