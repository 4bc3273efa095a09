// The bytes of one block header as read from the archive, with a cursor for the field readers.
// Every field read is checked against the bytes asked for: a read past them yields 0 and marks
// the header as overrun, which the header reader turns into "header is corrupt".
#pragma once
#include <cstdint>
#include <vector>

namespace zup {

class DiskFile;
class Aes128Decryptor;

class RawHeader {
public:
    explicit RawHeader(DiskFile& file) : file_(file) {}
    RawHeader(const RawHeader&) = delete;
    RawHeader& operator=(const RawHeader&) = delete;

    // Appends up to n bytes from the file's current position. With a cipher the file is read in
    // whole 16-byte units, deciphered as they arrive (CBC continues across loads of one header);
    // up to 15 deciphered bytes may then be held beyond data_size. A file that ends before the
    // bytes asked for (or, with a cipher, inside a unit) marks the header as cut.
    void load(int32_t n);
    // Enciphered headers: every later load goes through this decryptor.
    void set_cipher(Aes128Decryptor* cipher) { cipher_ = cipher; }

    uint8_t get1();
    uint16_t get2();
    uint32_t get4();
    // Copies n bytes to out (zeros past the header, which also marks the overrun).
    void get_bytes(uint8_t* out, int32_t n);

    // Moves the cursor to pos within the bytes asked for (an earlier field read again).
    void set_read_pos(int32_t pos) { read_pos_ = pos <= data_size_ ? pos : data_size_; }

    // CRC-32 register over bytes 2.. up to the cursor (processed_only) or up to data_size;
    // 0xFFFFFFFF when fewer than 3 bytes are held.
    uint32_t check_register(bool processed_only) const;
    // The 16-bit header check compared with head_crc.
    uint16_t check(bool processed_only) const { return uint16_t(~check_register(processed_only)); }

    int32_t data_size() const { return data_size_; }
    int32_t read_pos() const { return read_pos_; }
    int32_t remaining() const { return data_size_ - read_pos_; }
    // Bytes read (and deciphered) so far: data_size plus the padding read with a cipher.
    int32_t held() const { return int32_t(bytes_.size()); }
    bool overrun() const { return overrun_; }
    bool cut() const { return cut_; }
    const uint8_t* data() const { return bytes_.data(); }

private:
    bool take(int32_t n);

    DiskFile& file_;
    Aes128Decryptor* cipher_ = nullptr;
    std::vector<uint8_t> bytes_;
    int32_t data_size_ = 0;
    int32_t read_pos_ = 0;
    bool overrun_ = false;
    bool cut_ = false;
};

}  // namespace zup
