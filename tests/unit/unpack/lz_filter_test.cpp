// Filter records in hand-made LZ streams: queueing, chaining, failed records and the output
// stage.
#include <gtest/gtest.h>

#include <memory>

#include "codec/lz/lz_decoder.h"
#include "lz_stream_writer.h"
#include "unpack_test_util.h"

// Records are written with designated initializers that name only the fields they use.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zup {
namespace {

using test::BitWriter;
using test::LzStreamWriter;
using test::MemoryIo;
using test::VmAssembler;

constexpr uint8_t kNumber = 0x80, kLength = 0x20, kRegisters = 0x10, kExtra = 0x08;

std::vector<uint8_t> invert_first_byte() {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmXor, true, true);
    a.mem(0);
    a.imm_byte(0xFF);
    return a.code();
}
std::vector<uint8_t> increment_first_byte() {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmAdd, true, true);
    a.mem(0);
    a.imm_byte(1);
    return a.code();
}
// [0] = register r, 32 bits.
std::vector<uint8_t> store_register(uint32_t r) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);
    a.mem(0);
    a.reg(r);
    return a.code();
}

struct Record {
    int number = -1;  // filter number field (n), -1 = absent
    uint32_t start = 0;
    int length = -1;
    uint8_t reg_mask = 0;
    std::vector<uint32_t> regs;
    std::vector<uint8_t> program;
    std::vector<uint8_t> extra;
    bool has_extra = false;

    uint8_t flags() const {
        return uint8_t((number >= 0 ? kNumber : 0) | (length >= 0 ? kLength : 0) |
                       (reg_mask ? kRegisters : 0) | (has_extra ? kExtra : 0));
    }
    std::vector<uint8_t> body() const {
        BitWriter w;
        if (number >= 0) w.put_number(uint32_t(number));
        w.put_number(start);
        if (length >= 0) w.put_number(uint32_t(length));
        if (reg_mask) {
            w.put(reg_mask, 7);
            for (uint32_t v : regs) w.put_number(v);
        }
        if (!program.empty()) {
            w.put_number(uint32_t(program.size()));
            w.put_bytes(program);
        }
        if (has_extra) {
            w.put_number(uint32_t(extra.size()));
            w.put_bytes(extra);
        }
        return w.bytes();
    }
};

void add(LzStreamWriter& s, const Record& r) { s.filter_record(r.flags(), r.body()); }

std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, uint64_t dest_size) {
    MemoryIo io(stream);
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->set_dest_size(dest_size);
    decoder->run(29, false);
    return io.output;
}

const std::vector<uint8_t> kBlock = {10, 20, 30, 40, 50, 60, 70, 80};

TEST(LzFilter, ChainedFiltersRunOnThePreviousOutput) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({1, 2});
    add(s, {.number = 1, .start = 0, .length = 8, .program = invert_first_byte()});
    add(s, {.number = 2, .start = 0, .length = 8, .program = increment_first_byte()});
    s.literals(kBlock);
    s.literals({3});
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 11),
              std::vector<uint8_t>({1, 2, uint8_t(~10 + 1), 20, 30, 40, 50, 60, 70, 80, 3}));
}

TEST(LzFilter, ChainBreaksOnAnotherLength) {
    LzStreamWriter s;
    s.uniform_tables();
    add(s, {.number = 1, .start = 0, .length = 8, .program = invert_first_byte()});
    add(s, {.number = 2, .start = 0, .length = 7, .program = increment_first_byte()});
    s.literals(kBlock);
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 8),
              std::vector<uint8_t>({uint8_t(~10), 20, 30, 40, 50, 60, 70, 80}));
}

// Without the number flag a record reuses the last number; without the length flag, its last
// length. A record with number field 0 drops every filter, the queued invocations too (their
// blocks were not flushed yet), and defines number 0 anew.
TEST(LzFilter, RecordsReuseNumberAndLength) {
    LzStreamWriter s;
    s.uniform_tables();
    add(s, {.number = 1, .start = 0, .length = 2, .program = invert_first_byte()});
    s.literals({1, 2});
    add(s, {.start = 0});
    s.literals({3, 4});
    add(s, {.number = 0, .start = 0, .length = 2, .program = increment_first_byte()});
    s.literals({5, 6});
    add(s, {.start = 0});
    s.literals({7, 8});
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 8), std::vector<uint8_t>({1, 2, 3, 4, 6, 6, 8, 8}));
}

TEST(LzFilter, RegisterMaskAndWrittenSize) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({9, 9, 9});
    // Mask 0000001 sets R0 only.
    add(s, {.number = 1, .start = 0, .length = 4, .reg_mask = 0x01, .regs = {0x41424344},
            .program = store_register(0)});
    s.literals({0, 0, 0, 0});
    // Mask 1000000 sets R6, which the output stage replaces with the bytes written so far.
    add(s, {.number = 2, .start = 0, .length = 4, .reg_mask = 0x40, .regs = {0x7777},
            .program = store_register(6)});
    s.literals({0, 0, 0, 0});
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 11),
              std::vector<uint8_t>({9, 9, 9, 0x44, 0x43, 0x42, 0x41, 7, 0, 0, 0}));
}

TEST(LzFilter, ExtraDataLandsAtGlobalOffset40) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, true);
    a.mem(0);
    a.mem(FilterMachine::kGlobalAddress + 0x41);
    LzStreamWriter s;
    s.uniform_tables();
    add(s, {.number = 1, .start = 0, .length = 2, .program = a.code(), .extra = {0x5A, 0xA5},
            .has_extra = true});
    s.literals({1, 2});
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 2), std::vector<uint8_t>({0xA5, 2}));
}

// Filter output is written whole even past dest_size; plain bytes after it are cut.
TEST(LzFilter, FilterOutputIsNotCutAtTheDestinationSize) {
    LzStreamWriter s;
    s.uniform_tables();
    add(s, {.number = 1, .start = 0, .length = 8, .program = invert_first_byte()});
    s.literals(kBlock);
    s.literals({1, 2, 3});
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 4),
              std::vector<uint8_t>({uint8_t(~10), 20, 30, 40, 50, 60, 70, 80}));
}

TEST(LzFilter, IncompleteBlockHoldsBackItsBytes) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({1, 2});
    add(s, {.number = 1, .start = 0, .length = 100, .program = invert_first_byte()});
    s.literals(kBlock);
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 100), std::vector<uint8_t>({1, 2}));
}

// A program that never ends passes its block through; a later use of the same number runs the
// disabled program and passes its block through too.
TEST(LzFilter, EndlessProgramIsDisabledAfterItsBudget) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmInc, true, true);
    a.mem(0);
    a.opcode(kVmJmp, false);
    a.imm(8 + 7);
    LzStreamWriter s;
    s.uniform_tables();
    add(s, {.number = 1, .start = 0, .length = 4, .program = a.code()});
    s.literals({1, 2, 3, 4});
    add(s, {.start = 0});
    s.literals({5, 6, 7, 8});
    s.end_of_file();
    const auto out = decode(s.finish(), 8);
    // The first run left its block at whatever the loop had made of byte 0 when stopped.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()),
              std::vector<uint8_t>({2, 3, 4, 5, 6, 7, 8}));
}

// Records that claim more than their body holds fail, and no half-built invocation runs.
TEST(LzFilter, RecordReadingPastItsBodyFails) {
    std::vector<uint8_t> program = invert_first_byte();
    Record r{.number = 1, .start = 0, .length = 2, .program = program};
    std::vector<uint8_t> body = r.body();
    body.resize(body.size() - 1);  // the program's last byte is missing
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({1, 2});
    s.filter_record(r.flags(), body);
    s.literals({3, 4});
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), 4), std::vector<uint8_t>({1, 2}));
}

// A record that defines a new number and then fails leaves that number defined; in the next
// solid file a use of it must pass its block through unchanged.
TEST(LzFilter, FailedDefinitionLeavesAHarmlessFilter) {
    LzStreamWriter first;
    first.uniform_tables();
    first.literals({1});
    BitWriter w;
    w.put_number(1);
    w.put_number(0);
    w.put_number(2);
    w.put_number(0);  // program size 0: the record fails
    first.filter_record(kNumber | kLength, w.bytes());
    LzStreamWriter second;  // the tables of the first file go on
    add(second, {.start = 0});
    second.literals({7, 8});
    second.end_of_file();

    MemoryIo io(first.finish());
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->set_dest_size(1);
    decoder->run(29, false);
    EXPECT_EQ(io.output, std::vector<uint8_t>({1}));
    io.set_input(second.finish());
    io.output.clear();
    decoder->set_dest_size(2);
    decoder->run(29, true);
    EXPECT_EQ(io.output, std::vector<uint8_t>({7, 8}));
}

}  // namespace
}  // namespace zup
