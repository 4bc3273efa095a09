/*
 * Turns literals, matches and filter records into Huffman-coded LZ blocks. The token methods check
 * their arguments, append to tokens_ and move the mirrored state (recent distances, last match,
 * position) at once, while the bits appear only when flush_block runs. That method picks the
 * low-distance symbols, builds or keeps the code lengths, then writes the tokens in order.
 * tables_kept_ links blocks and files: while it is false, the next flush must send a table set.
 * begin_file opens a file and discards output not yet taken; end_file closes it and returns the
 * bytes.
 */
#include "codec/lz/lz_encoder.h"

#include <algorithm>
#include <cstring>

#include "codec/lz/huffman_encoder.h"

namespace zup {

namespace {

// The four tables share one array of code lengths and one of counts. These offsets are where the
// distance, low-distance and repeat-length parts begin, so a symbol of theirs is indexed as offset
// plus symbol.
constexpr int kDistOffset = kMainSymbols;
constexpr int kLowOffset = kDistOffset + kDistSymbols;
constexpr int kRepOffset = kLowOffset + kLowDistSymbols;

// Symbols of the bit-length alphabet that code the 404 table lengths.
constexpr int kRepeatShort = 16;  // 3 bits: 3..10 copies of the previous length
constexpr int kRepeatLong = 17;   // 7 bits: 11..138 copies
constexpr int kZerosShort = 18;   // 3 bits: 3..10 zeros
constexpr int kZerosLong = 19;    // 7 bits: 11..138 zeros

// One coded step of the length list. extra is the run length less the smallest run of its symbol,
// and 0 for a single length.
struct LengthSymbol {
    uint8_t sym;
    uint8_t extra;
};

// The symbols that code `lengths` against `old` (all zero for an absolute table set).
std::vector<LengthSymbol> table_symbols(const uint8_t* lengths, const uint8_t* old) {
    std::vector<LengthSymbol> out;
    int i = 0;
    while (i < kTableLengths) {
        const uint8_t l = lengths[i];
        if (l == 0) {
            int run = 0;
            while (i + run < kTableLengths && lengths[i + run] == 0 && run < 138) ++run;
            // The longer form is tried first. 140 zeros give one kZerosLong with extra 127 (138
            // zeros); the two left over are too few for a run and go out as single lengths.
            if (run >= 11) {
                out.push_back({kZerosLong, uint8_t(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                out.push_back({kZerosShort, uint8_t(run - 3)});
                i += run;
                continue;
            }
        } else if (i > 0 && lengths[i - 1] == l) {
            // A repeat copies the length before it, so the first of a run is sent singly: five 8s
            // in a row, after some other length, become one single length and kRepeatShort with
            // extra 1 (four copies). Runs compare the new lengths, not the differences, so they
            // work alike for both kinds of table set.
            int run = 0;
            while (i + run < kTableLengths && lengths[i + run] == l && run < 138) ++run;
            if (run >= 11) {
                out.push_back({kRepeatLong, uint8_t(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                out.push_back({kRepeatShort, uint8_t(run - 3)});
                i += run;
                continue;
            }
        }
        // The difference wraps modulo 16: new length 5 over old length 7 is sent as 14, and 7 + 14
        // gives 5 again in four bits. Against an all-zero old set this is the length itself.
        out.push_back({uint8_t((l - old[i]) & 15), 0});
        ++i;
    }
    return out;
}

int extra_bits_of(uint8_t sym) {
    if (sym == kRepeatShort || sym == kZerosShort) return 3;
    if (sym == kRepeatLong || sym == kZerosLong) return 7;
    return 0;
}

// Bits of the 20 bit-length code lengths, each 4 bits, zero runs as 15 + count.
void write_bitlen_lengths(BitWriter* w, const uint8_t* bl) {
    int i = 0;
    while (i < kBitLenSymbols) {
        const uint8_t l = bl[i];
        if (l == 0) {
            int run = 0;
            while (i + run < kBitLenSymbols && bl[i + run] == 0 && run < 17) ++run;
            // The count nibble is run - 2, so five zeros are sent as 15, 3. The cap of 17 keeps it
            // within four bits, and the minimum of 3 keeps it above 0, which is taken by the real
            // length 15 below.
            if (run >= 3) {
                if (w) {
                    w->put_bits(15, 4);
                    w->put_bits(uint32_t(run - 2), 4);
                }
                i += run;
                continue;
            }
        }
        if (w) {
            w->put_bits(l, 4);
            // 15 also introduces a zero run, so a true length of 15 is followed by a 0 nibble to
            // tell the two apart.
            if (l == 15) w->put_bits(0, 4);
        }
        ++i;
    }
}

struct TablePlan {
    std::vector<LengthSymbol> symbols;
    std::vector<uint8_t> bitlen;
    uint64_t cost = 0;
};

TablePlan plan_tables(const uint8_t* lengths, const uint8_t* old) {
    TablePlan plan;
    plan.symbols = table_symbols(lengths, old);
    uint32_t freq[kBitLenSymbols] = {};
    for (const auto& s : plan.symbols) freq[s.sym]++;
    plan.bitlen = build_code_lengths(freq, kBitLenSymbols);
    // A flat charge of 20 lengths at 4 bits. Savings from zero runs and the extra nibble after a
    // 15 are not counted, so cost is an estimate for comparing plans and not an exact size.
    plan.cost = 80;
    for (const auto& s : plan.symbols) plan.cost += plan.bitlen[s.sym] + uint64_t(extra_bits_of(s.sym));
    return plan;
}

}  // namespace

LzEncoder::LzEncoder() { begin_file(false); }

void LzEncoder::begin_file(bool solid) {
    out_ = BitWriter();
    tokens_.clear();
    records_.clear();
    // A solid file goes on with all of this. lengths_ and the low-distance state need no reset
    // here, because with tables_kept_ false the next flush replaces the former and starts the
    // latter at 0.
    if (!solid) {
        std::memset(old_dist_, 0, sizeof old_dist_);
        last_dist_ = last_length_ = 0;
        std::memset(old_lengths_, 0, sizeof old_lengths_);
        tables_kept_ = false;
        filter_lengths_.clear();
        last_filter_ = 0;
        pos_ = 0;
    }
    file_start_ = pos_;
}

void LzEncoder::literal(uint8_t b) {
    Token t{};
    t.sym = b;
    tokens_.push_back(t);
    pos_ += 1;
}

void LzEncoder::push_dist(uint32_t distance) {
    // Shifted from the oldest end so that no entry is overwritten before it is copied: 10, 20, 30,
    // 40 with a new 5 becomes 5, 10, 20, 30.
    old_dist_[3] = old_dist_[2];
    old_dist_[2] = old_dist_[1];
    old_dist_[1] = old_dist_[0];
    old_dist_[0] = distance;
}

bool LzEncoder::match(uint32_t length, uint32_t distance) {
    // Both range checks come before any change, so a refused match leaves tokens and state as they
    // were. At distance 0x2000 the bonus is 1, so lengths 4 to 259 pass and lv below stays within
    // 0 to 255.
    if (distance == 0 || distance > kLzWindowSize) return false;
    const uint32_t bonus = long_distance_bonus(distance);
    if (length < 3 + bonus || length > 258 + bonus) return false;
    Token t{};
    const uint32_t lv = length - 3 - bonus;
    const int ls = length_slot(lv);
    t.sym = uint16_t(kSymNewMatch + ls);
    t.a = {lv - kLengthBase[ls], kLengthBits[ls]};
    const uint32_t dv = distance - 1;
    const int ds = dist_slot(dv);
    t.dsym = int16_t(ds);
    const uint32_t extra = dv - kDistSlots.base[ds];
    const int bits = kDistSlots.bits[ds];
    // Up to slot 9 the extra bits are sent raw. Above it the low four bits get a Huffman symbol of
    // their own and only the bits over them stay raw: with 6 extra bits holding 43, b is the value
    // 2 in 2 bits and low is 11.
    if (ds <= 9) {
        t.b = {extra, uint8_t(bits)};
    } else {
        if (bits > 4) t.b = {extra >> 4, uint8_t(bits - 4)};
        t.low = int16_t(extra & 15);
    }
    tokens_.push_back(t);
    push_dist(distance);
    last_dist_ = distance;
    last_length_ = length;
    pos_ += length;
    return true;
}

bool LzEncoder::repeat_match(int index, uint32_t length) {
    if (index < 0 || index > 3 || length < 2 || length > 257) return false;
    const uint32_t distance = old_dist_[index];
    // The chosen distance moves to the front and only those ahead of it shift: index 2 of 10, 20,
    // 30, 40 gives 30, 10, 20, 40. The distance must be read before this loop, which overwrites
    // its slot.
    for (int k = index; k > 0; --k) old_dist_[k] = old_dist_[k - 1];
    old_dist_[0] = distance;
    Token t{};
    t.sym = uint16_t(kSymRepeatMatch + index);
    const uint32_t lv = length - 2;
    const int ls = length_slot(lv);
    t.rsym = int16_t(ls);
    t.c = {lv - kLengthBase[ls], kLengthBits[ls]};
    tokens_.push_back(t);
    last_dist_ = distance;
    last_length_ = length;
    pos_ += length;
    return true;
}

bool LzEncoder::short_match(uint32_t distance) {
    if (distance < 1 || distance > 256) return false;
    const uint32_t dv = distance - 1;
    // Searches down from the largest base for the last one not above dv; the remainder goes into
    // the extra bits.
    int slot = 7;
    while (kShortDistBase[slot] > dv) --slot;
    Token t{};
    t.sym = uint16_t(kSymShortMatch + slot);
    t.a = {dv - kShortDistBase[slot], kShortDistBits[slot]};
    tokens_.push_back(t);
    push_dist(distance);
    last_dist_ = distance;
    last_length_ = 2;
    pos_ += 2;
    return true;
}

// The symbol carries no fields, so last_length_ must still be that of the match before it. Neither
// the last match nor the order of recent distances changes.
void LzEncoder::repeat_last() {
    Token t{};
    t.sym = kSymRepeatLast;
    tokens_.push_back(t);
    pos_ += last_length_;
}

bool LzEncoder::filter(const FilterRecord& r) {
    // A reset counts as having no stored filters, so number 0 is then new and must bring code. The
    // same holds for a first record with number -1: last_filter_ and the stored count are both 0,
    // and it defines number 0 without sending a number field.
    uint32_t number = r.reset ? 0 : (r.number < 0 ? last_filter_ : uint32_t(r.number));
    const size_t stored = r.reset ? 0 : filter_lengths_.size();
    // Numbers are handed out without gaps: one equal to the stored count defines a new filter, a
    // lower one reuses a stored filter, and a higher one is refused.
    if (number > stored) return false;
    const bool is_new = number == stored;
    if (is_new && (r.code.empty() || r.code.size() > 0xFFFF)) return false;
    if (r.send_extra && r.extra.size() >= 0x10000) return false;

    uint8_t flags = 0;
    if (r.number >= 0 || r.reset) flags |= 0x80;
    if (r.start_plus_258) flags |= 0x40;
    if (r.send_length) flags |= 0x20;
    if (r.reg_mask) flags |= 0x10;
    if (r.send_extra) flags |= 0x08;

    BitWriter body;
    // Sent one higher than the number, since 0 in this field means reset. The order of the fields
    // from here on is part of the format and has to match the flags.
    if (flags & 0x80) put_vm_number(body, r.reset ? 0 : number + 1);
    put_vm_number(body, r.start);
    if (r.send_length) put_vm_number(body, r.length);
    if (r.reg_mask) {
        body.put_bits(r.reg_mask & 0x7F, 7);
        for (int i = 0; i < 7; ++i)
            if (r.reg_mask & (1 << i)) put_vm_number(body, r.regs[i]);
    }
    if (is_new) {
        put_vm_number(body, uint32_t(r.code.size()));
        for (uint8_t b : r.code) body.put_byte(b);
    }
    if (r.send_extra) {
        put_vm_number(body, uint32_t(r.extra.size()));
        for (uint8_t b : r.extra) body.put_byte(b);
    }
    std::vector<uint8_t> bytes = body.take();
    // The decoder parses at most 0x8000 body bytes.
    if (bytes.size() > 0x8000) return false;

    std::vector<uint8_t> record;
    const size_t n = bytes.size();
    // The low three flag bits tell how the body size is sent. A size of 5 puts 4 there; 100 puts 6
    // there and adds a byte 93; 1000 puts 7 there and adds the bytes 0x03 and 0xE8. The body is
    // never empty, as start is always in it.
    if (n >= 1 && n <= 6) {
        record.push_back(uint8_t(flags | (n - 1)));
    } else if (n >= 7 && n <= 262) {
        record.push_back(uint8_t(flags | 6));
        record.push_back(uint8_t(n - 7));
    } else {
        record.push_back(uint8_t(flags | 7));
        record.push_back(uint8_t(n >> 8));
        record.push_back(uint8_t(n));
    }
    record.insert(record.end(), bytes.begin(), bytes.end());

    // Filter state changes only now, after the last check that can fail, so a refused record
    // leaves the numbering intact. The list must be cleared before the new entry is added, or
    // number 0 would not be its index.
    if (r.reset) filter_lengths_.clear();
    last_filter_ = number;
    if (is_new) filter_lengths_.push_back(0);
    if (r.send_length) filter_lengths_[number] = r.length;

    Token t{};
    t.sym = kSymFilter;
    t.record = uint32_t(records_.size());
    records_.push_back(std::move(record));
    tokens_.push_back(t);
    return true;
}

void LzEncoder::write_tables(const uint8_t* lengths) {
    static const uint8_t kZeros[kTableLengths] = {};
    TablePlan absolute = plan_tables(lengths, kZeros);
    TablePlan delta = plan_tables(lengths, old_lengths_);
    // On a tie the absolute set wins.
    const bool use_delta = delta.cost < absolute.cost;
    const TablePlan& plan = use_delta ? delta : absolute;

    out_.align_to_byte();
    out_.put_bits(0, 1);                  // bit 15: LZ block
    out_.put_bits(use_delta ? 1 : 0, 1);  // bit 14: lengths are deltas to the previous set
    write_bitlen_lengths(&out_, plan.bitlen.data());
    const std::vector<uint16_t> codes = build_canonical_codes(plan.bitlen.data(), kBitLenSymbols);
    for (const auto& s : plan.symbols) {
        out_.put_bits(codes[s.sym], plan.bitlen[s.sym]);
        const int eb = extra_bits_of(s.sym);
        if (eb) out_.put_bits(s.extra, eb);
    }
    // Copied only after the deltas are written, since this set is the base of the next one's
    // deltas.
    std::memcpy(old_lengths_, lengths, kTableLengths);
}

// Bits the block's symbols take with the code lengths given (extra bits left out: they are the
// same whatever the tables); UINT64_MAX when a symbol has no code.
uint64_t LzEncoder::symbol_bits(const uint8_t* lengths, const uint32_t* freq) const {
    uint64_t bits = 0;
    for (int i = 0; i < kTableLengths; ++i) {
        if (freq[i] == 0) continue;
        // The largest value makes tables that cannot code the block lose any comparison of costs.
        if (lengths[i] == 0) return UINT64_MAX;
        bits += uint64_t(freq[i]) * lengths[i];
    }
    return bits;
}

// The code lengths a new table set would give symbols counted as freq, table by table.
void LzEncoder::fresh_lengths(const uint32_t* freq, uint8_t* lengths) {
    const int sizes[4] = {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLenSymbols};
    int off = 0;
    for (int n : sizes) {
        const std::vector<uint8_t> l = build_code_lengths(freq + off, n);
        std::copy(l.begin(), l.end(), lengths + off);
        off += n;
    }
}

// Makes the same choice between absolute and delta lengths as write_tables, but writes nothing.
uint64_t LzEncoder::block_bits(const uint32_t* freq) const {
    static const uint8_t kZeros[kTableLengths] = {};
    uint8_t fresh[kTableLengths];
    fresh_lengths(freq, fresh);
    return symbol_bits(fresh, freq) +
           std::min(plan_tables(fresh, kZeros).cost, plan_tables(fresh, old_lengths_).cost);
}

// The symbols a block's tokens use, counted as a new table set would count them (low distances
// as themselves, not as repeats).
void LzEncoder::count_symbols(uint32_t* freq) const {
    // Adds to freq without clearing it, so the caller starts from zeros or from counts it wants
    // included. A symbol field of -1 means the token has none.
    for (const Token& t : tokens_) {
        freq[t.sym]++;
        if (t.dsym >= 0) freq[kDistOffset + t.dsym]++;
        if (t.low >= 0) freq[kLowOffset + t.low]++;
        if (t.rsym >= 0) freq[kRepOffset + t.rsym]++;
    }
}

// Writes the collected tokens as one block. reset_low_state says that a table set follows, so
// neither the low-distance state nor codes for unused symbols need to outlast the block. With
// terminator set, the end-of-block symbol is followed by term_count bits holding term_bits.
void LzEncoder::flush_block(bool reset_low_state, bool terminator, uint32_t term_bits,
                            int term_count) {
    if (tables_kept_ && !tokens_.empty()) {
        // The tables kept from the file before serve this block unless a set of its own pays
        // for itself and for the end-of-block code that announces it.
        uint32_t freq[kTableLengths] = {};
        count_symbols(freq);
        if (terminator) freq[kSymEndOfBlock]++;
        const uint64_t kept = symbol_bits(lengths_, freq);
        uint8_t fresh[kTableLengths];
        fresh_lengths(freq, fresh);
        // Counts the new symbols and tables plus the cost of closing the current block, whose end
        // symbol is still coded with the kept lengths.
        const uint64_t renewed = symbol_bits(fresh, freq) + plan_tables(fresh, lengths_).cost +
                                 lengths_[kSymEndOfBlock] + 8;
        if (kept == UINT64_MAX || renewed < kept) {
            // The tokens are set aside so that the inner call finds none: it then skips this
            // branch, which ends the recursion, and writes just the end symbol under the old
            // tables. The records move along with them because tokens refer to them by index.
            std::vector<Token> held;
            std::vector<std::vector<uint8_t>> held_records;
            held.swap(tokens_);
            held_records.swap(records_);
            flush_block(true, true, 1, 1);  // only the end of block: 1, new tables follow
            tables_kept_ = false;
            tokens_.swap(held);
            records_.swap(held_records);
        }
    }
    const bool write_new = !tables_kept_;
    // A new table set starts the low-distance state afresh; under kept tables it goes on from the
    // block before.
    uint32_t prev_low = write_new ? 0 : prev_low_;
    int rep_count = write_new ? 0 : low_rep_count_;

    // Low-distance symbols: 16 reuses the previous low bits for this and the next 15 long
    // distances, so it is only used when all of them share those bits (or the state is reset
    // by the next table set before they run out).
    std::vector<int16_t> low_sym(tokens_.size(), -1);
    std::vector<size_t> low_tokens;
    for (size_t i = 0; i < tokens_.size(); ++i)
        if (tokens_[i].low >= 0) low_tokens.push_back(i);
    for (size_t k = 0; k < low_tokens.size(); ++k) {
        const int16_t v = tokens_[low_tokens[k]].low;
        // Covered by a running repeat: the token keeps -1 in low_sym, and no low-distance symbol
        // is written for it.
        if (rep_count > 0) {
            --rep_count;
            continue;
        }
        bool repeat = uint32_t(v) == prev_low;
        const size_t left = low_tokens.size() - k - 1;
        // If the tables are kept, a repeat running past the block would force its low bits on the
        // next file's distances. Demanding 15 more long distances here means the count is back at
        // 0 when such a block ends.
        if (repeat && left < 15 && !reset_low_state) repeat = false;
        for (size_t j = 1; repeat && j <= 15 && k + j < low_tokens.size(); ++j)
            repeat = uint32_t(tokens_[low_tokens[k + j]].low) == prev_low;
        // With 20 long distances all sharing the previous low bits, the first gets the repeat
        // symbol and the next 15 nothing. The 17th has three after it, so it repeats again only if
        // a table set follows; otherwise the last four are sent as themselves.
        if (repeat) {
            low_sym[low_tokens[k]] = kLowDistRepeat;
            rep_count = 15;
            ++low_repeats_;
        } else {
            low_sym[low_tokens[k]] = v;
            prev_low = uint32_t(v);
        }
    }

    // The low-distance choices above must be settled first, since these counts include the repeat
    // symbol and omit covered tokens. Counting them differently from the writing loop could leave
    // a written symbol without a code.
    if (write_new) {
        uint32_t freq[kTableLengths] = {};
        for (size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            freq[t.sym]++;
            if (t.dsym >= 0) freq[kDistOffset + t.dsym]++;
            if (low_sym[i] >= 0) freq[kLowOffset + low_sym[i]]++;
            if (t.rsym >= 0) freq[kRepOffset + t.rsym]++;
        }
        if (terminator) freq[kSymEndOfBlock]++;
        // Tables that the next solid file keeps must code every symbol.
        if (!reset_low_state)
            for (auto& f : freq) f = f * 16 + 1;
        // For tables to be kept, the counts were scaled first: 0 becomes 1 and 5 becomes 81, so
        // unused symbols get a code while the used ones keep nearly their proportions.
        const int sizes[4] = {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLenSymbols};
        int off = 0;
        for (int s : sizes) {
            const std::vector<uint8_t> l = build_code_lengths(freq + off, s);
            std::copy(l.begin(), l.end(), lengths_ + off);
            off += s;
        }
        write_tables(lengths_);
    }

    // Codes are rebuilt from lengths_ on each flush, so new and kept tables share this path.
    const std::vector<uint16_t> main_codes = build_canonical_codes(lengths_, kMainSymbols);
    const std::vector<uint16_t> dist_codes =
        build_canonical_codes(lengths_ + kDistOffset, kDistSymbols);
    const std::vector<uint16_t> low_codes =
        build_canonical_codes(lengths_ + kLowOffset, kLowDistSymbols);
    const std::vector<uint16_t> rep_codes =
        build_canonical_codes(lengths_ + kRepOffset, kRepLenSymbols);
    auto put = [&](const Bits& b) {
        if (b.count) out_.put_bits(b.value, b.count);
    };
    for (size_t i = 0; i < tokens_.size(); ++i) {
        const Token& t = tokens_[i];
        out_.put_bits(main_codes[t.sym], lengths_[t.sym]);
        if (t.sym == kSymFilter) {
            for (uint8_t b : records_[t.record]) out_.put_byte(b);
            continue;
        }
        // The fields follow the order in which they are read: main symbol, its extra bits,
        // distance symbol, high distance bits, low-distance symbol, then the repeat length and its
        // bits.
        put(t.a);
        if (t.dsym >= 0) {
            out_.put_bits(dist_codes[size_t(t.dsym)], lengths_[kDistOffset + t.dsym]);
            put(t.b);
            if (low_sym[i] >= 0)
                out_.put_bits(low_codes[size_t(low_sym[i])], lengths_[kLowOffset + low_sym[i]]);
        }
        if (t.rsym >= 0) {
            out_.put_bits(rep_codes[size_t(t.rsym)], lengths_[kRepOffset + t.rsym]);
            put(t.c);
        }
    }
    if (terminator) {
        out_.put_bits(main_codes[kSymEndOfBlock], lengths_[kSymEndOfBlock]);
        out_.put_bits(term_bits, term_count);
    }
    // Used by the next flush only if it keeps the tables.
    prev_low_ = prev_low;
    low_rep_count_ = rep_count;
    tokens_.clear();
    records_.clear();
}

void LzEncoder::end_block() {
    flush_block(true, true, 1, 1);  // 1: new tables follow
    // Must follow the flush: the terminator has just announced new tables, so the next flush has
    // to write a set.
    tables_kept_ = false;
}

// The two closing bits are 01 when the next file brings new tables and 00 when it keeps these. In
// the second case lengths_ stays in force, and a solid begin_file leaves it so.
std::vector<uint8_t> LzEncoder::end_file(bool new_tables_next) {
    // 0 then the new-tables bit: the file ends here.
    flush_block(new_tables_next, true, new_tables_next ? 1 : 0, 2);
    tables_kept_ = !new_tables_next;
    return out_.take();
}

void LzEncoder::insert_ppm_block(const std::vector<uint8_t>& packed, uint64_t produced,
                                 bool ends_file) {
    // Where the decoder is about to read a block header anyway, the PPM header comes next.
    if (!tokens_.empty() || tables_kept_) flush_block(true, true, 1, 1);
    // The PPM bytes are appended unchanged, so they have to start on a byte boundary.
    out_.align_to_byte();
    for (uint8_t b : packed) out_.put_byte(b);
    // The block's output counts towards the position, although no tokens stand for it here.
    pos_ += produced;
    // A PPM block leaves tables_read as it was; after escape 0 the decoder reads a new
    // block header, which the next flush writes.
    tables_kept_ = false;
    (void)ends_file;
}

std::vector<uint8_t> LzEncoder::take_output() { return out_.take(); }

}  // namespace zup
