#include "pack/compressor.h"

#include <algorithm>

namespace zup {

namespace {

struct PpmParams {
    int order;
    int memory_mib;
    uint32_t min_match;  // shortest long-range repeat sent as a match code
};
// Higher levels model longer contexts; the memory follows so that the model seldom restarts
// (the self-extractor allocates it, so 128 MiB at most). Long-range matches pay where the model
// predicts a repeat poorly: the longer its contexts, the longer a repeat must be to gain.
constexpr PpmParams kPpmLevels[6] = {{4, 8, 48},   {4, 8, 48},   {6, 16, 64},
                                     {8, 32, 96},  {12, 64, 96}, {22, 128, 128}};

}  // namespace

PpmMatchOptions ppm_options_for(const PackOptions& options) {
    const PpmParams& p = kPpmLevels[std::clamp(options.level, 0, 5)];
    PpmMatchOptions ppm;
    ppm.order = options.ppm_order != 0 ? options.ppm_order : p.order;
    ppm.memory_mib = options.ppm_memory_mib != 0 ? options.ppm_memory_mib : p.memory_mib;
    ppm.min_match = options.ppm_min_match != 0 ? options.ppm_min_match : p.min_match;
    return ppm;
}

bool valid_ppm_options(int order, int memory_mib) {
    return PpmEncoder::order_code(order) >= 0 && memory_mib >= 1 && memory_mib <= 256;
}

bool looks_like_text(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size, 1 << 16);
    if (n == 0) return false;
    size_t odd = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        if (c == 0) return false;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ++odd;
    }
    return odd * 100 <= n;
}

Compressor::Compressor(const PackOptions& options) : options_(options), ppm_(ppm_options_for(options)) {}

Compressor::~Compressor() = default;

bool Compressor::begin_file(bool use_ppm) {
    continues_ = options_.solid && chain_started_ && chain_ppm_ == use_ppm;
    use_ppm_ = use_ppm;
    // Only one compressor is held at a time: a worker's memory is that of one level.
    if (use_ppm) {
        lz_.reset();
        if (!continues_) {
            // The old state goes before the new is made, so that two are never held.
            ppm_encoder_.reset();
            ppm_encoder_ = std::make_unique<PpmEncoder>();
            if (!ppm_matches_) ppm_matches_ = std::make_unique<PpmMatchFinder>(ppm_.min_match);
            ppm_matches_->reset();
        }
    } else if (!continues_) {
        // The LZ packer starts its next stream afresh by itself; kept from file to file it
        // keeps its tables and window allocated.
        ppm_encoder_.reset();
        ppm_matches_.reset();
        if (!lz_) {
            lz_ = std::make_unique<LzPacker>();
            lz_->set_keep_tables(options_.solid);
        }
    }
    chain_started_ = true;
    chain_ppm_ = use_ppm;
    first_ = true;
    filtered_ = false;
    return continues_;
}

bool Compressor::pack(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out) {
    out.clear();
    const bool first = first_;
    first_ = false;
    if (use_ppm_)
        return ppm_encode_part(*ppm_encoder_, ppm_matches_.get(), data, size, ppm_, continues_, first, last,
                               ppm_state_, out);
    out = lz_->pack_part(data, size, options_.level, continues_, first, last, options_.filters);
    const LzPackStats& s = lz_->stats();
    if (s.x86_blocks != 0 || s.delta_blocks != 0) filtered_ = true;
    return true;
}

std::vector<uint8_t>& Compressor::piece_buffer(int which) {
    std::vector<uint8_t>& b = pieces_[which];
    if (b.size() != kPieceSize) b.resize(kPieceSize);
    return b;
}

bool Compressor::verify(Spool& data, const SpoolWriter& writer, uint64_t size, uint32_t crc, std::string& error) {
    if (!verifier_) verifier_ = std::make_unique<PackVerifier>();
    uint64_t at = 0;
    const PackVerifier::Source source = [&](uint8_t* buffer, int count) -> int {
        const size_t n = size_t(std::min<uint64_t>(uint64_t(count), data.size() - at));
        if (n != 0 && !data.read(at, buffer, n)) return -1;
        at += n;
        return int(n);
    };
    return verifier_->check(source, continues_, size, crc, writer.key(), writer.iv(), error);
}

}  // namespace zup
