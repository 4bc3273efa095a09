// The version-29 decoder: LZ blocks (Huffman-coded literals and matches into a 4 MiB window) and
// PPM blocks, with filter records that transform window blocks before they are written. Files of
// a solid stream continue one decoder state.
#pragma once
#include <cstdint>

#include "base/grow_array.h"
#include "codec/filters/filter_machine.h"
#include "codec/lz/bit_reader.h"
#include "codec/lz/huff_table.h"
#include "codec/packed_io.h"
#include "codec/ppm/ppm_decoder.h"

namespace zup {

// A stored filter (indexed by filter number) or one queued invocation of it.
struct StreamFilter {
    uint32_t block_start = 0;
    uint32_t block_length = 0;
    // Stored filter: uses of its number since its definition. Invocation: that count at its
    // record.
    uint32_t exec_count = 0;
    // The invocation is passed over by the next flush_window (its block lies in the next lap).
    bool next_window = false;
    VmProgram program;
};

class LzDecoder {
public:
    static constexpr uint32_t kWindowSize = 0x400000;
    static constexpr uint32_t kWindowMask = kWindowSize - 1;
    // Output is flushed when fewer bytes than this are free in the window.
    static constexpr uint32_t kFlushRoom = 260;
    static constexpr uint32_t kTableSize = 299 + 60 + 17 + 28;  // the four tables of a block

    explicit LzDecoder(PackedIo* io);
    ~LzDecoder();
    LzDecoder(const LzDecoder&) = delete;
    LzDecoder& operator=(const LzDecoder&) = delete;

    // Allocates the window (zero-filled) and resets to a non-solid state. run() calls it when
    // it has not been called yet.
    void setup_window();
    void set_io(PackedIo* io) { input_.set_io(io); io_ = io; }
    // The file's unpacked size; set before each run.
    void set_dest_size(uint64_t size) { dest_size_ = size; }
    // Decodes one file for unpack version 29 or 36; other methods do nothing.
    void run(int method, bool solid);

    // Bytes handed to the pipe for the current file (including bytes cut off at dest_size).
    uint64_t written_size() const { return written_size_; }

private:
    enum class BlockType { kLz, kPpm };

    // What decode_file's loop does after between_symbols: ends the file (flushing what is
    // decoded), stops (the file's size is reached), goes on with the next step, or reads an LZ
    // symbol.
    enum class BetweenSymbols { kEnd, kStop, kDone, kLz };

    void init_state(bool solid);
    void decode_file(bool solid);
    BetweenSymbols between_symbols();
    bool decode_ppm_step();
    bool read_tables();
    bool read_end_of_block();
    void copy_match(uint32_t length, uint32_t distance);

    bool read_filter_record();
    bool read_filter_record_ppm();
    bool add_filter(uint32_t flags, const uint8_t* body, uint32_t length);
    void reset_filters();
    void flush_window();
    void run_filter(StreamFilter& filter);
    void write_area(uint32_t from, uint32_t to);
    void write_data(const uint8_t* data, uint32_t n);

    PackedIo* io_;
    LzInput input_;
    PpmDecoder ppm_;
    int32_t ppm_escape_ = 2;

    FilterMachine machine_;
    BitReader record_reader_;
    GrowArray<uint8_t> record_body_;
    GrowArray<StreamFilter*> stored_filters_;
    GrowArray<uint32_t> old_filter_lengths_;
    GrowArray<StreamFilter*> pending_filters_;
    uint32_t last_filter_ = 0;

    bool tables_read_ = false;
    HuffTable main_table_;
    HuffTable dist_table_;
    HuffTable low_dist_table_;
    HuffTable rep_len_table_;
    HuffTable bitlen_table_;

    uint32_t old_dist_[4] = {};
    uint32_t last_dist_ = 0;
    uint32_t last_length_ = 0;
    uint32_t unp_pos_ = 0;
    uint32_t wr_pos_ = 0;
    uint8_t old_lengths_[kTableSize] = {};
    BlockType block_type_ = BlockType::kLz;
    uint8_t* window_ = nullptr;
    uint64_t dest_size_ = 0;
    uint64_t written_size_ = 0;
    // The low four bits of long distances: the last ones sent, and for how many more matches
    // they repeat.
    struct LowDistance {
        uint32_t last = 0;
        int32_t repeats = 0;
        template <class Bits>
        uint32_t read(const HuffTable& table, Bits& in);
    };
    LowDistance low_dist_;
};

}  // namespace zup
