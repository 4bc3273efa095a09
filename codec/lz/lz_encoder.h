// Token-level writer of version-29 LZ streams. Every construct the decoder knows can be
// emitted on demand: literals, new matches, the four repeat distances, short matches, the
// repeat-last symbol, filter records, new tables, end of block and end of file. The writer
// keeps the decoder's state (recent distances, last match, code lengths of the previous
// table set, filter numbers and lengths, window position) so that each token is coded the
// way the decoder will read it, also across the files of a solid stream.
//
// Tokens are collected per block; the block's Huffman tables are built from them when the
// block ends (end_block, end_file, or a PPM block taking over).
#pragma once
#include <cstdint>
#include <vector>

#include "codec/lz/bit_writer.h"
#include "codec/lz/lz_tables.h"

namespace zup {

// One filter record (main symbol 257) as it appears in the stream.
struct FilterRecord {
    int32_t number = -1;          // -1: no number field, the last number is reused
    bool reset = false;  // number field 0: drop every filter and every invocation not run
                         // yet, then define number 0
    uint32_t start = 0;           // block start, relative to the current window position
    bool start_plus_258 = false;  // flag 0x40: the decoder adds 258 to start
    bool send_length = true;      // flag 0x20; without it the number's last length is reused
    uint32_t length = 0;
    uint8_t reg_mask = 0;  // flag 0x10: bit i sets Ri from regs[i]
    uint32_t regs[7] = {};
    std::vector<uint8_t> code;  // byte code, sent when the number is new
    bool send_extra = false;    // flag 0x08
    std::vector<uint8_t> extra;
};

class LzEncoder {
public:
    LzEncoder();

    // Starts the packed data of one file. Without solid, the state is reset as the decoder
    // resets it for a non-solid file.
    void begin_file(bool solid);

    void literal(uint8_t b);
    // New match (symbols 271..298): length 3 + bonus .. 258 + bonus, where the bonus is one
    // byte from distance 0x2000 and two from 0x40000; distance 1..0x400000.
    bool match(uint32_t length, uint32_t distance);
    // Match with old_dist[index] (symbols 259..262), length 2..257.
    bool repeat_match(int index, uint32_t length);
    // Length-2 match with distance 1..256 (symbols 263..270).
    bool short_match(uint32_t distance);
    // Symbol 258: the last match again.
    void repeat_last();
    // Symbol 257. False when the record cannot be read back as given (number out of range,
    // a new number without byte code, sizes too large).
    bool filter(const FilterRecord& record);

    // Ends the block; the next one brings new tables.
    void end_block();
    // Ends the file and returns its packed bytes. new_tables_next says whether the next file
    // of a solid stream starts with new tables; without, every symbol keeps a code so that
    // the next file can use the same tables.
    std::vector<uint8_t> end_file(bool new_tables_next = true);

    // PPM hook: ends the current LZ block as if new tables followed and appends a PPM block
    // made by a PPM encoder: `packed` starts with the PPM block header and ends with the
    // escape that either starts new tables (escape 0) or ends the file (ends_file); `produced`
    // is the bytes that block decodes to (they enter the window). After ends_file the caller
    // takes the file's bytes with take_output.
    void insert_ppm_block(const std::vector<uint8_t>& packed, uint64_t produced, bool ends_file);
    std::vector<uint8_t> take_output();
    // The whole bytes of the current file written so far (finished blocks), taken out so that
    // a long file need not be held; end_file then returns the rest.
    std::vector<uint8_t> take_finished() { return out_.take_whole(); }

    // Decoder state, for the packer and for tests.
    uint64_t position() const { return pos_; }  // bytes produced by the whole stream
    uint64_t file_position() const { return pos_ - file_start_; }
    uint32_t old_dist(int i) const { return old_dist_[i]; }
    uint32_t last_dist() const { return last_dist_; }
    uint32_t last_length() const { return last_length_; }
    size_t stored_filters() const { return filter_lengths_.size(); }
    size_t pending_tokens() const { return tokens_.size(); }
    // Adds the table symbols of the tokens not yet written to freq (the four tables one after
    // the other, as a table set sends them), for a parse that prices by the block's own tables.
    void count_pending(uint32_t* freq) const { count_symbols(freq); }
    // Bits of a block with these symbol counts under tables of its own: the symbols (their
    // extra bits left out) and the table set, sent after the current one.
    uint64_t block_bits(const uint32_t* freq) const;
    // The code lengths the next tokens are coded with unless a new table set comes first
    // (a solid stream's next file), or null.
    const uint8_t* kept_lengths() const { return tables_kept_ ? lengths_ : nullptr; }
    // Bits of the symbols with these counts under the kept tables (UINT64_MAX without them, or
    // when one has no code there).
    uint64_t kept_bits(const uint32_t* freq) const {
        return tables_kept_ ? symbol_bits(lengths_, freq) : UINT64_MAX;
    }
    // Low-distance repeat symbols written so far (the encoder uses them when it can).
    uint64_t low_repeats_written() const { return low_repeats_; }
    // The code lengths a new table set would give symbols counted as freq (the four tables one
    // after the other), also what the parse prices by.
    static void fresh_lengths(const uint32_t* freq, uint8_t* lengths);

private:
    struct Bits {
        uint32_t value = 0;
        uint8_t count = 0;
    };
    struct Token {
        uint16_t sym;
        Bits a;              // after the main symbol
        int16_t dsym = -1;   // dist_table symbol
        Bits b;              // after the distance symbol (high bits)
        int16_t low = -1;    // low 4 bits of a long distance
        int16_t rsym = -1;   // rep_len_table symbol
        Bits c;              // after the repeat length symbol
        uint32_t record = 0; // index into records_ for symbol 257
    };

    void push_dist(uint32_t distance);
    void flush_block(bool reset_low_state, bool terminator, uint32_t term_bits, int term_count);
    void write_tables(const uint8_t* lengths);
    uint64_t symbol_bits(const uint8_t* lengths, const uint32_t* freq) const;
    void count_symbols(uint32_t* freq) const;

    BitWriter out_;
    std::vector<Token> tokens_;
    std::vector<std::vector<uint8_t>> records_;
    uint64_t pos_ = 0;
    uint64_t file_start_ = 0;
    uint32_t old_dist_[4] = {};
    uint32_t last_dist_ = 0;
    uint32_t last_length_ = 0;
    uint8_t old_lengths_[kTableLengths] = {};
    uint8_t lengths_[kTableLengths] = {};
    bool tables_kept_ = false;  // the decoder holds usable tables (no table set needed)
    uint32_t prev_low_ = 0;
    int low_rep_count_ = 0;
    std::vector<uint32_t> filter_lengths_;  // per stored filter number
    uint32_t last_filter_ = 0;
    uint64_t low_repeats_ = 0;
};

}  // namespace zup
