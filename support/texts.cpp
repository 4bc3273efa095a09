/*
 * Fetches a text by id, passes it through the translator when one is installed, and leaves it in a
 * shared ring of static buffers. Copying and filling in also go through that ring, so each such
 * call uses up one slot too.
 */
#include "support/texts.h"

#include "platform/text.h"

#include <cstring>

namespace zup {

namespace {
TextTranslator g_translator = nullptr;
}

void set_text_translator(TextTranslator translator) { g_translator = translator; }

const char* load_text_buffer(int id) {
    constexpr size_t kRingSize = 8;
    constexpr size_t kBufferSize = 256;
    static char ring[kRingSize][kBufferSize];
    static size_t next = 0;
    char* buffer = ring[next];
    next = (next + 1) % kRingSize;
    std::string text = platform::load_string(id);
    if (text.size() >= kBufferSize) text.resize(kBufferSize - 1);
    // The translator cuts its result to the buffer.
    if (g_translator != nullptr) text = g_translator(text);
    // Caps the copy at 255 bytes even if the translator returned more, which leaves room for the
    // terminator.
    const size_t size = text.size() < kBufferSize ? text.size() : kBufferSize - 1;
    std::memcpy(buffer, text.data(), size);
    buffer[size] = '\0';
    return buffer;
}

std::string load_text(int id) { return load_text_buffer(id); }

std::string format_text(int id, const std::string& arg) {
    const std::string text = load_text(id);
    std::string out;
    out.reserve(text.size() + arg.size());
    bool used = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // %% gives one % and the first %s takes arg; a later %s or a lone % is copied unchanged.
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == 's' && !used) {
                out += arg;
                used = true;
                ++i;
                continue;
            }
            if (text[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace zup
