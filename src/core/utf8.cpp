#include "core/utf8.h"

namespace morvane {

size_t utf8CharLength(std::string_view text, uint32_t& codePoint) {
    if (text.empty()) return 0;
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    size_t length = 0;
    uint32_t cp = 0;
    uint32_t lowest = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
        lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        lowest = 0x10000;
    } else {
        return 0;  // a continuation byte, or a lead byte no well-formed character has
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return length;
}

size_t utf8PrefixLength(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // A character that the limit cuts starts at most three bytes before it.
    for (size_t back = 1; back <= 3 && back <= limit; ++back) {
        const size_t start = limit - back;
        uint32_t cp = 0;
        const size_t length = utf8CharLength(text.substr(start), cp);
        if (length > back) return start;  // it runs past the limit: keep it out
        if (length > 0) break;            // a whole character ends at or before the limit
    }
    return limit;
}

}  // namespace morvane
