// The packer's check of its own output: each packed file is decoded again by the decoder the
// self-extractors run (after deciphering it with their cipher when it is enciphered), and the
// size and CRC of what comes out are compared with those of the input. A file that continues a
// solid stream is decoded on the state the previous files of the stream left, so one verifier
// follows one stream from its first file, as the extractor would.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zup {

class LzDecoder;

class PackVerifier {
public:
    PackVerifier();
    ~PackVerifier();
    PackVerifier(const PackVerifier&) = delete;
    PackVerifier& operator=(const PackVerifier&) = delete;

    // Fills up to size bytes of the file's packed data as stored; returns the count, 0 at its
    // end, -1 when it cannot be read.
    using Source = std::function<int(uint8_t* buffer, int size)>;

    // Decodes one file packed with unpack version 29 and checks it against size and crc. key and
    // iv (16 bytes each, or null) decipher the data first. Returns false with error set when the
    // file does not come back as it went in.
    bool check(const Source& source, bool solid, uint64_t size, uint32_t crc, const uint8_t* key,
               const uint8_t* iv, std::string& error);

private:
    std::unique_ptr<LzDecoder> decoder_;
};

}  // namespace zup
