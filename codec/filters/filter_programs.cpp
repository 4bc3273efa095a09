#include "codec/filters/filter_programs.h"

#include <cstring>
#include <iterator>

#include "base/crc32.h"
#include "codec/filters/filter_machine.h"
#include "codec/filters/x64_fields.h"
#include "codec/lz/bit_writer.h"

namespace zup {

namespace {

// A small assembler for the filter machine's byte code.
using Op = VmOpcode;

// Operand counts and whether a byte-mode bit follows the opcode.
int operand_count(Op op) {
    switch (op) {
        case kVmInc: case kVmDec: case kVmJz: case kVmJnz: case kVmJmp: case kVmJs: case kVmJns:
        case kVmJb: case kVmJbe: case kVmJa: case kVmJae:
            return 1;
        case kVmRet:
            return 0;
        default:
            return 2;
    }
}
bool has_byte_mode(Op op) {
    switch (op) {
        case kVmMov: case kVmCmp: case kVmAdd: case kVmSub: case kVmInc: case kVmDec: case kVmXor:
        case kVmAnd: case kVmOr: case kVmTest:
            return true;
        default:
            return false;
    }
}
bool is_jump(Op op) {
    return op == kVmJmp || op == kVmJz || op == kVmJnz || (op >= kVmJs && op <= kVmJae);
}

struct Arg {
    enum Kind { kNone, kReg, kImm, kMem, kMemBase } kind = kNone;
    uint32_t reg = 0;
    uint32_t value = 0;
};
Arg R(uint32_t r) { return {Arg::kReg, r, 0}; }
Arg Imm(uint32_t v) { return {Arg::kImm, 0, v}; }
Arg Mem(uint32_t r) { return {Arg::kMem, r, 0}; }
Arg MemAt(uint32_t r, uint32_t base) { return {Arg::kMemBase, r, base}; }

struct Insn {
    Op op;
    bool byte_mode;
    Arg a, b;
    int target;  // jumps: instruction index
};

class Assembler {
public:
    int here() const { return int(code_.size()); }
    void op(Op o, Arg a = {}, Arg b = {}) { code_.push_back({o, false, a, b, -1}); }
    void op_b(Op o, Arg a, Arg b = {}) { code_.push_back({o, true, a, b, -1}); }
    // Jumps to a label are patched when the label is placed.
    void jump(Op o, int* label_slot) {
        fixups_.push_back({here(), label_slot});
        code_.push_back({o, false, {}, {}, -1});
    }
    void jump_to(Op o, int target) { code_.push_back({o, false, {}, {}, target}); }
    void resolve() {
        for (auto& f : fixups_) code_[size_t(f.first)].target = *f.second;
    }

    void emit(BitWriter& w) const {
        for (size_t i = 0; i < code_.size(); ++i) {
            const Insn& in = code_[i];
            if (in.op < 8)
                w.put_bits(in.op, 4);
            else
                w.put_bits(in.op + 24u, 6);
            if (has_byte_mode(in.op)) w.put_bits(in.byte_mode ? 1 : 0, 1);
            if (is_jump(in.op)) {
                put_arg(w, Imm(relative(int(i), in.target)), false);
                continue;
            }
            const int n = operand_count(in.op);
            if (n >= 1) put_arg(w, in.a, in.byte_mode);
            if (n >= 2) put_arg(w, in.b, in.byte_mode);
        }
    }

private:
    // Jump operands are relative to the jump's own index in four ranges, absolute above 255.
    static uint32_t relative(int index, int target) {
        const int d = target - index;
        if (d >= 0 && d <= 7) return uint32_t(d);
        if (d >= -8 && d <= -1) return uint32_t(d + 16);
        if (d >= 8 && d <= 127) return uint32_t(d + 8);
        if (d >= -128 && d <= -9) return uint32_t(d + 264);
        return uint32_t(target + 256);
    }
    // Operand forms: 1rrr register; 00 immediate (8 bits in byte mode, else a number);
    // 010rrr memory at Rr; 0110rrr + number memory at Rr + base.
    static void put_arg(BitWriter& w, const Arg& a, bool byte_mode) {
        switch (a.kind) {
            case Arg::kReg:
                w.put_bits(8 | a.reg, 4);
                break;
            case Arg::kImm:
                w.put_bits(0, 2);
                if (byte_mode)
                    w.put_bits(a.value & 0xFF, 8);
                else
                    put_vm_number(w, a.value);
                break;
            case Arg::kMem:
                w.put_bits(0x10 | a.reg, 6);
                break;
            case Arg::kMemBase:
                w.put_bits(0x30 | a.reg, 7);
                put_vm_number(w, a.value);
                break;
            case Arg::kNone:
                break;
        }
    }

    std::vector<Insn> code_;
    std::vector<std::pair<int, int*>> fixups_;
};

// x86 call/jump translation. Registers: R1 position (0 on entry), R4 block length,
// R5 = 0x1000000 (set by the record), R6 the block's position in the file.
void assemble_x86(Assembler& as, bool with_jumps) {
    int end = 0, loop = 0, neg = 0, skip = 0;
    as.op(kVmSub, R(4), Imm(4));            // R4 = last position + 1 that may start a field
    as.op(kVmCmp, R(4), Imm(0x3C000 - 4));  // also catches blocks shorter than 4 (wrap)
    as.jump(kVmJae, &end);
    loop = as.here();
    as.op(kVmCmp, R(1), R(4));
    as.jump(kVmJae, &end);
    as.op_b(kVmMov, R(0), Mem(1));
    as.op(kVmInc, R(1));
    if (with_jumps) as.op_b(kVmAnd, R(0), Imm(0xFE));  // E9 -> E8
    as.op_b(kVmCmp, R(0), Imm(0xE8));
    as.jump_to(kVmJnz, loop);
    as.op(kVmMov, R(2), Mem(1));  // field value a
    as.op(kVmMov, R(3), R(1));
    as.op(kVmAdd, R(3), R(6));  // here = position + offset
    as.op(kVmTest, R(2), R(2));
    as.jump(kVmJs, &neg);
    as.op(kVmCmp, R(2), R(5));
    as.jump(kVmJae, &skip);
    as.op(kVmSub, Mem(1), R(3));  // 0 <= a < 0x1000000: a - here
    as.jump(kVmJmp, &skip);
    neg = as.here();
    as.op(kVmAdd, R(3), R(2));
    as.jump(kVmJs, &skip);
    as.op(kVmAdd, Mem(1), R(5));  // a < 0 <= a + here: a + 0x1000000
    skip = as.here();
    as.op(kVmAdd, R(1), Imm(4));
    as.jump_to(kVmJmp, loop);
    end = as.here();
    as.op(kVmRet);
    as.resolve();
}

// Delta decoding of interleaved channels, output after the input. Registers: R0 channels,
// R1 block length (both set by the record), R2 source (0), R3 the global area, R4 length.
// The channel counter is the copy of R0 at the start of the global area.
void assemble_delta(Assembler& as) {
    as.op(kVmMov, MemAt(3, 0x20), R(4));  // output address = block length
    as.op(kVmAdd, R(4), R(4));            // end of the output
    const int channel = as.here();
    as.op(kVmMov, R(5), R(1));  // destination = length + channel
    as.op(kVmSub, R(6), R(6));  // previous byte = 0
    const int byte = as.here();
    as.op_b(kVmSub, R(6), Mem(2));
    as.op_b(kVmMov, Mem(5), R(6));
    as.op(kVmInc, R(2));
    as.op(kVmAdd, R(5), R(0));
    as.op(kVmCmp, R(5), R(4));
    as.jump_to(kVmJb, byte);
    as.op(kVmInc, R(1));
    as.op(kVmDec, Mem(3));
    as.jump_to(kVmJnz, channel);
    as.op(kVmRet);
    as.resolve();
}

// Our x86-64 filter (x64_fields.h). Static data: the opcode lists of kModRmOpcodes and
// kEscapedOpcodes, each ended by a 0, at 0x3C040 (right after the fixed global area: the records
// never send extra data). From them the program builds the byte classes at 0x3D000 (memory
// is not cleared between runs, so it is built on each). Registers: R0 byte / class, R1 scan
// position (0 on entry), R2 field value / list pointer, R3 here / class, R4 block length - 4,
// R5 opcode, ModRM and field position, R6 the block's position in the file. The record sets no
// register.
constexpr uint32_t kX64ListAddress = FilterMachine::kGlobalAddress + FilterMachine::kFixedGlobalSize;
constexpr uint32_t kX64ClassAddress = 0x3D000;

std::vector<uint8_t> x64_static_data() {
    std::vector<uint8_t> d(std::begin(kX64ModRmOpcodes), std::end(kX64ModRmOpcodes));
    d.push_back(0);
    d.insert(d.end(), std::begin(kX64EscapedOpcodes), std::end(kX64EscapedOpcodes));
    d.push_back(0);
    return d;
}

void assemble_x64(Assembler& as) {
    int end = 0, opcode = 0, modrm = 0, convert = 0, neg = 0, skip = 0, next_list = 0, built = 0;
    // The class table: zeros, the REX range, E8, 0F, then the two lists.
    as.op(kVmMov, R(2), Imm(kX64ClassAddress));
    const int zero = as.here();
    as.op(kVmMov, Mem(2), Imm(0));
    as.op(kVmAdd, R(2), Imm(4));
    as.op(kVmCmp, R(2), Imm(kX64ClassAddress + 256));
    as.jump_to(kVmJb, zero);
    as.op(kVmMov, R(2), Imm(kX64ClassAddress + 0x40));
    const int rex = as.here();
    as.op_b(kVmMov, Mem(2), Imm(kX64Rex));
    as.op(kVmInc, R(2));
    as.op(kVmCmp, R(2), Imm(kX64ClassAddress + 0x50));
    as.jump_to(kVmJb, rex);
    as.op_b(kVmMov, MemAt(1, kX64ClassAddress + 0xE8), Imm(kX64Call));  // R1 is 0 here
    as.op_b(kVmMov, MemAt(1, kX64ClassAddress + 0x0F), Imm(kX64Escape));
    as.op(kVmMov, R(2), Imm(kX64ListAddress));
    as.op(kVmMov, R(3), Imm(kX64ModRm));
    const int list = as.here();
    as.op(kVmMovzx, R(0), Mem(2));
    as.op(kVmInc, R(2));
    as.op(kVmTest, R(0), R(0));
    as.jump(kVmJz, &next_list);
    as.op_b(kVmOr, MemAt(0, kX64ClassAddress), R(3));
    as.jump_to(kVmJmp, list);
    next_list = as.here();
    as.op(kVmCmp, R(3), Imm(kX64EscapedModRm));
    as.jump(kVmJz, &built);
    as.op(kVmMov, R(3), Imm(kX64EscapedModRm));
    as.jump_to(kVmJmp, list);
    built = as.here();
    as.op(kVmSub, R(4), Imm(4));            // R4 = last position a field may start at
    as.op(kVmCmp, R(4), Imm(0x3C000 - 4));  // also catches blocks shorter than 5 (wrap)
    as.jump(kVmJae, &end);
    const int loop = as.here();
    as.op(kVmCmp, R(1), R(4));
    as.jump(kVmJae, &end);
    as.op(kVmMovzx, R(0), Mem(1));
    as.op(kVmInc, R(1));
    as.op(kVmMovzx, R(0), MemAt(0, kX64ClassAddress));
    as.op(kVmTest, R(0), R(0));
    as.jump_to(kVmJz, loop);
    as.op(kVmMov, R(5), R(1));  // an E8 field starts at the scan position
    as.op(kVmTest, R(0), Imm(kX64Call));
    as.jump(kVmJnz, &convert);
    as.op(kVmDec, R(5));  // the opcode is the byte just read ...
    as.op(kVmTest, R(0), Imm(kX64Rex));
    as.jump(kVmJz, &opcode);
    as.op(kVmMov, R(5), R(1));  // ... or the one after a REX prefix
    as.op(kVmMovzx, R(0), Mem(1));
    as.op(kVmMovzx, R(0), MemAt(0, kX64ClassAddress));
    opcode = as.here();
    as.op(kVmInc, R(5));  // ModRM after a one-byte opcode
    as.op(kVmTest, R(0), Imm(kX64ModRm));
    as.jump(kVmJnz, &modrm);
    as.op(kVmTest, R(0), Imm(kX64Escape));
    as.jump_to(kVmJz, loop);
    as.op(kVmMovzx, R(0), Mem(5));
    as.op(kVmMovzx, R(0), MemAt(0, kX64ClassAddress));
    as.op(kVmTest, R(0), Imm(kX64EscapedModRm));
    as.jump_to(kVmJz, loop);
    as.op(kVmInc, R(5));  // ModRM after 0F op
    modrm = as.here();
    as.op(kVmMovzx, R(0), Mem(5));
    as.op(kVmAnd, R(0), Imm(0xC7));
    as.op(kVmCmp, R(0), Imm(0x05));
    as.jump_to(kVmJnz, loop);
    as.op(kVmInc, R(5));
    as.op(kVmCmp, R(5), R(4));
    as.jump_to(kVmJa, loop);  // the field would reach past the block
    convert = as.here();      // the field at R5, translated as in the x86 program
    as.op(kVmMov, R(2), Mem(5));
    as.op(kVmMov, R(3), R(5));
    as.op(kVmAdd, R(3), R(6));
    as.op(kVmTest, R(2), R(2));
    as.jump(kVmJs, &neg);
    as.op(kVmCmp, R(2), Imm(kX86AddressRange));
    as.jump(kVmJae, &skip);
    as.op(kVmSub, Mem(5), R(3));
    as.jump(kVmJmp, &skip);
    neg = as.here();
    as.op(kVmAdd, R(3), R(2));
    as.jump(kVmJs, &skip);
    as.op(kVmAdd, Mem(5), Imm(kX86AddressRange));
    skip = as.here();
    as.op(kVmMov, R(1), R(5));
    as.op(kVmAdd, R(1), Imm(4));
    as.jump_to(kVmJmp, loop);
    end = as.here();
    as.op(kVmRet);
    as.resolve();
}

struct StandardInfo {
    uint32_t length;
    uint32_t crc;
};
StandardInfo info_of(FilterProgramKind kind) {
    switch (kind) {
        case FilterProgramKind::X86Call:
            return {53, 0xAD576887u};
        case FilterProgramKind::X86CallJump:
            return {57, 0x3CD7E57Eu};
        case FilterProgramKind::Delta:
            return {29, 0x0E06077Du};
        case FilterProgramKind::X64:
            return {kX64ProgramLength, kX64ProgramCrc};
    }
    return {0, 0};
}

void set_check_byte(std::vector<uint8_t>& code) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); ++i) x ^= code[i];
    code[0] = x;
}

// Chooses the free bits [first_free, total) so that the CRC-32 of the whole code (with its
// check byte kept right) equals crc. CRC-32 is affine over GF(2), so this is a linear
// system: one column per free bit, solved by elimination.
bool fingerprint(std::vector<uint8_t>& code, size_t first_free_bit, uint32_t crc) {
    const size_t total = code.size() * 8;
    auto flip = [&](size_t bit) { code[bit / 8] ^= uint8_t(0x80 >> (bit % 8)); };
    set_check_byte(code);
    const uint32_t base = crc32(code.data(), code.size());
    struct Column {
        uint32_t effect;
        uint64_t bits;  // which free bits (relative to the first used) combine to it
        uint32_t pivot;
    };
    std::vector<Column> cols;
    const size_t used = total - first_free_bit > 60 ? 60 : total - first_free_bit;
    const size_t start = total - used;
    for (size_t k = 0; k < used; ++k) {
        flip(start + k);
        set_check_byte(code);
        cols.push_back({crc32(code.data(), code.size()) ^ base, uint64_t(1) << k, 0});
        flip(start + k);
        set_check_byte(code);
    }
    // Gauss-Jordan elimination: every basis column keeps a pivot bit no other column has.
    std::vector<Column> basis;
    for (int bit = 31; bit >= 0; --bit) {
        size_t p = cols.size();
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].effect >> bit & 1) {
                p = i;
                break;
            }
        if (p == cols.size()) continue;
        Column pivot = cols[p];
        pivot.pivot = 1u << bit;
        cols.erase(cols.begin() + long(p));
        for (auto& c : cols)
            if (c.effect >> bit & 1) {
                c.effect ^= pivot.effect;
                c.bits ^= pivot.bits;
            }
        for (auto& b : basis)
            if (b.effect >> bit & 1) {
                b.effect ^= pivot.effect;
                b.bits ^= pivot.bits;
            }
        basis.push_back(pivot);
    }
    uint32_t want = base ^ crc;
    uint64_t choice = 0;
    for (const auto& b : basis) {
        if (want & b.pivot) {
            want ^= b.effect;
            choice ^= b.bits;
        }
    }
    if (want != 0) return false;
    for (size_t k = 0; k < used; ++k)
        if (choice >> k & 1) flip(start + k);
    set_check_byte(code);
    return crc32(code.data(), code.size()) == crc;
}

}  // namespace

uint32_t standard_filter_length(FilterProgramKind kind) { return info_of(kind).length; }
uint32_t standard_filter_crc(FilterProgramKind kind) { return info_of(kind).crc; }

std::vector<uint8_t> standard_filter_code(FilterProgramKind kind, bool with_fingerprint) {
    Assembler as;
    BitWriter w;
    w.put_byte(0);  // check byte, set below
    if (kind == FilterProgramKind::X64) {
        assemble_x64(as);
        // Static data: a flag bit, the byte count - 1, the bytes.
        const std::vector<uint8_t> lists = x64_static_data();
        w.put_bits(1, 1);
        put_vm_number(w, uint32_t(lists.size()) - 1);
        for (uint8_t c : lists) w.put_byte(c);
    } else {
        if (kind == FilterProgramKind::Delta)
            assemble_delta(as);
        else
            assemble_x86(as, kind == FilterProgramKind::X86CallJump);
        w.put_bits(0, 1);  // no static data
    }
    as.emit(w);
    const size_t code_bits = size_t(w.bit_count());
    const StandardInfo info = info_of(kind);
    std::vector<uint8_t> code = w.take();
    // Padding: never executed, it follows the final RET. A program grown past its length keeps
    // its size and no fingerprint, so that nothing takes it for the native filter.
    if (code.size() + 4 > info.length) with_fingerprint = false;
    if (code.size() < info.length) code.resize(info.length, 0);
    if (with_fingerprint) fingerprint(code, code_bits, info.crc);
    set_check_byte(code);
    return code;
}

// The decoder maps a field a at file position h: 0 <= a < 0x1000000 to a - h, and a < 0
// with a + h >= 0 to a + 0x1000000; everything else stays.
static int32_t x86_field_decode(int32_t a, uint32_t here) {
    if (a < 0) {
        if (int32_t(uint32_t(a) + here) >= 0) return int32_t(uint32_t(a) + kX86AddressRange);
    } else if (uint32_t(a) < kX86AddressRange) {
        return int32_t(uint32_t(a) - here);
    }
    return a;
}

static int32_t read_i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
static void write_i32(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

// Inverse of x86_field_decode for the field at p: relative targets inside the 16 MiB range
// become absolute positions, the 16 MiB below them become negative. False when no value
// decodes back to the field (positions beyond 2 GiB).
static bool x86_field_encode(uint8_t* p, uint32_t here) {
    const int32_t r = read_i32(p);
    int32_t a = int32_t(uint32_t(r) + here);
    if (uint32_t(a) >= kX86AddressRange || x86_field_decode(a, here) != r) {
        a = int32_t(uint32_t(r) - kX86AddressRange);
        if (x86_field_decode(a, here) != r) a = r;
    }
    if (x86_field_decode(a, here) != r) return false;
    write_i32(p, a);
    return true;
}

bool x86_encode(const uint8_t* in, uint32_t size, uint32_t offset, bool with_jumps,
                uint8_t* out) {
    if (out != in) std::memcpy(out, in, size);
    if (size < 5 || size > kX86FilterMaxBlock) return true;
    for (uint32_t pos = 0; pos < size - 4;) {
        const uint8_t b = out[pos++];
        if (b != 0xE8 && !(with_jumps && b == 0xE9)) continue;
        if (!x86_field_encode(out + pos, pos + offset)) return false;
        pos += 4;
    }
    return true;
}

void x86_decode(uint8_t* data, uint32_t size, uint32_t offset, bool with_jumps) {
    if (size < 5 || size >= 0x3C000) return;
    for (uint32_t pos = 0; pos < size - 4;) {
        const uint8_t b = data[pos++];
        if (b != 0xE8 && !(with_jumps && b == 0xE9)) continue;
        write_i32(data + pos, x86_field_decode(read_i32(data + pos), pos + offset));
        pos += 4;
    }
}

// The scan looks only at bytes before each field, which the translation leaves alone, so the
// decoder finds the same fields in the encoded block.
bool x64_encode(const uint8_t* in, uint32_t size, uint32_t offset, uint8_t* out) {
    if (out != in) std::memcpy(out, in, size);
    if (size > kX86FilterMaxBlock) return true;
    uint32_t pos = 0;
    while (const uint32_t field = x64_next_field(out, size, pos)) {
        if (!x86_field_encode(out + field, field + offset)) return false;
        pos = field + 4;
    }
    return true;
}

void x64_decode(uint8_t* data, uint32_t size, uint32_t offset) {
    if (size >= 0x3C000) return;
    uint32_t pos = 0;
    while (const uint32_t field = x64_next_field(data, size, pos)) {
        write_i32(data + field, x86_field_decode(read_i32(data + field), field + offset));
        pos = field + 4;
    }
}

void delta_encode(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t d = c; d < size; d += channels) {
            out[src++] = uint8_t(prev - in[d]);
            prev = in[d];
        }
    }
}

void delta_decode(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t d = c; d < size; d += channels) {
            prev = uint8_t(prev - in[src++]);
            out[d] = prev;
        }
    }
}

}  // namespace zup
