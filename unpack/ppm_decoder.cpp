// Placeholder: PPM blocks are not decoded yet.
#include "unpack/ppm_decoder.h"

namespace zup {

PpmDecoder::PpmDecoder() = default;
PpmDecoder::~PpmDecoder() = default;

bool PpmDecoder::init_model(LzInput&, int32_t&) { return false; }

int PpmDecoder::decode_char() { return -1; }

}  // namespace zup
