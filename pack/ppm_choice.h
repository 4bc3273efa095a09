// --ppm=budget: which runs of text go to PPM. PPM packs text 10-20% smaller than LZ but decodes
// some twenty times slower, so it goes where it saves the most bytes per second of decoding, up to
// a share of the time an all-LZ install would take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace zup {

// A run of text files of one kind, with its packed sizes as estimated from samples.
struct TextGroup {
    uint64_t bytes = 0;
    uint64_t lz_bytes = 0;
    uint64_t ppm_bytes = 0;
};

// Measured decoding costs, in picoseconds (the Linux stub on the tree corpus; see "PPM by what it
// costs to decode" in docs/benchmarks.md). A faster decoder changes these figures only.
struct DecodeCosts {
    // PPM's time follows the information it decodes: per byte of its packed output.
    uint64_t ppm_per_packed_byte = 0;
    // LZ decoding, per byte it writes.
    uint64_t lz_per_byte = 0;
    // A whole install of LZ data (decoding, checking and writing the files), per byte installed.
    uint64_t lz_install_per_byte = 0;
    // PPM may make the install this many percent longer than all LZ would: the install may take
    // 0.7x the time of `tar -xJf` of an xz -9 file, and LZ alone takes 0.35-0.4x of it, which
    // leaves some 75-100% of the LZ time; 75% keeps a margin for the estimate and the machine
    // (on the tree corpus 80-90% bought no more bytes: the added runs saved less than estimated).
    uint32_t budget_percent = 0;
};

constexpr DecodeCosts kDecodeCosts = {470'000, 1'850, 3'400, 75};

// The time PPM adds over LZ for a group, in nanoseconds (at least 1: a group that decodes as
// fast as LZ still takes a place in the order).
uint64_t ppm_extra_ns(const TextGroup& group, const DecodeCosts& costs);

// Which groups go to PPM, for an archive of archive_bytes in all: those that save bytes, the
// most saved per nanosecond added first, each taken while the time added stays within the
// budget (a group that would overrun it is passed over for smaller ones after it).
std::vector<bool> choose_ppm_groups(const std::vector<TextGroup>& groups, uint64_t archive_bytes,
                                    const DecodeCosts& costs);

// The model order of the budget's PPM stream (and of its samples), at most the level's. The
// text it buys is a few MB of many kinds, where the level 5 model's order 22 finds little that
// order 12 does not: on the tree corpus the archive came out 14-25 KB smaller at the same budget,
// and decoded as fast per packed byte, so kDecodeCosts holds for both.
constexpr int kBudgetPpmOrder = 12;
int budget_ppm_order(int level_order);

// Files one group may hold: small enough that the choice can follow the text, large enough for
// samples that tell PPM from LZ.
constexpr uint64_t kTextGroupBytes = 2u << 20;

// Marks in text (by item; on entry the files that look like text) the files that go to PPM: the
// text files of one extension in name order, in runs of up to kTextGroupBytes, each run sampled
// (32 KiB at every 256 KiB of it) and packed both ways at the options' level, then
// choose_ppm_groups with kDecodeCosts; ppm_bytes: what the chosen groups hold (copies not
// counted). False with error when a file cannot be read.
bool choose_ppm_files(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                      std::vector<bool>& text, uint64_t& ppm_bytes, std::string& error);

// The model memory for ppm_bytes of text: the stub allocates what the stream asks for, and a few
// MB of text fill little of the level's 128 MiB (on the tree corpus 5.6 MB of text in 32 MiB
// came out 0.02% larger than in 128 MiB, and the install took 38 MB of memory instead of 132).
constexpr uint64_t kPpmMemoryPerByte = 4;
constexpr int kLeastPpmMemory = 8;
int ppm_memory_for(uint64_t ppm_bytes, int level_memory_mib);

}  // namespace zup
