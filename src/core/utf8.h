#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane {

/// The length in bytes of the well-formed UTF-8 character at the start of `text` (1 to 4), or 0
/// when the text is empty or does not start with one (a stray continuation byte, a cut-off
/// sequence, an overlong form, a surrogate, a code point beyond U+10FFFF). `codePoint` gets the
/// character's code point when the result is not 0.
size_t utf8CharLength(std::string_view text, uint32_t& codePoint);

/// True when the whole text is well-formed UTF-8.
inline bool isWellFormedUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = utf8CharLength(text.substr(i), codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

/// How many bytes of `text` a limit of `limit` bytes keeps without splitting a UTF-8 character:
/// the whole text when it fits; otherwise `limit`, moved back to the start of a well-formed
/// multi-byte character that the limit would cut. Bytes that are not part of a well-formed
/// character (single-byte text in another code page) count one each and are never moved over.
size_t utf8PrefixLength(std::string_view text, size_t limit);

/// A String field's text as the field keeps it: cut to `size` bytes (0 or less: no limit) at the
/// last whole UTF-8 character within the limit. Every place that cuts a text to its field's size
/// goes through this.
inline std::string_view cutToFieldSize(std::string_view text, int size) {
    if (size <= 0 || text.size() <= static_cast<size_t>(size)) return text;
    return text.substr(0, utf8PrefixLength(text, static_cast<size_t>(size)));
}

}  // namespace morvane
