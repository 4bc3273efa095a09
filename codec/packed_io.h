// The decoder's only window on the world: packed bytes come in through read, unpacked bytes leave
// through write. The extraction pipe implements it; tests and tools feed memory buffers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zup {

class PackedIo {
public:
    // Fills up to size bytes; returns the count delivered, 0 at the end of the entry's data,
    // -1 on failure. The decoder always asks for a multiple of 16 bytes.
    virtual int read(uint8_t* buffer, int size) = 0;
    // Takes the whole chunk.
    virtual void write(const uint8_t* data, size_t size) = 0;

protected:
    ~PackedIo() = default;
};

}  // namespace zup
