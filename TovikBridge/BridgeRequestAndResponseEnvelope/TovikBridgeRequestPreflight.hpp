#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::bridge {

// The host's check of raw request bytes before they reach the JSON decoder: one linear pass
// that builds no tree. It refuses text that is not plain UTF-8, containers nested more than 128
// deep, more than 65,536 object keys or more than 65,536 array elements in the whole document
// (what a decoded document costs grows with both), a key repeated within one object
// (compared after unescaping, canonically equivalent spellings counting as one key) and a
// projected action whose inner request is keyed projectedAction again. Everything else,
// malformed JSON included, is left to the decoder. Canonical equivalence is decided only for
// keys of at most `maximumCanonicalKeyBytes`: a longer key is compared by its exact text, so a
// key of reversed combining marks cannot hold the host's main thread in normalisation.
//
// Every refusal is a TovikBridgeErrorEnvelope with code `invalidRequest` and only a message.
class TovikBridgeRequestPreflight {
public:
    static constexpr std::int64_t maximumNestingDepth = 128;
    static constexpr std::int64_t maximumObjectKeyCount = 65'536;
    static constexpr std::int64_t maximumArrayElementCount = 65'536;
    // The longest key (UTF-8 bytes after unescaping) compared under canonical equivalence; every
    // key of the wire records is a short name far below it.
    static constexpr std::int64_t maximumCanonicalKeyBytes = 256;
    static constexpr std::string_view projectedActionKeyBytes = "projectedAction";

    TovikBridgeRequestPreflight() = delete;

    // Refuses a leading byte-order mark, any NUL byte, and text that is not well-formed UTF-8.
    // The empty text passes.
    static void validateUTF8Carriage(std::string_view bytes);

    // The structural scan. The empty text passes.
    static void validate(std::string_view bytes);

    // The text of the JSON string whose quotes stand at `start` and `end` in `bytes`; nothing
    // when it cannot be read (malformed UTF-8, a bad escape, a lone surrogate escape).
    static std::optional<std::string> decodedJSONString(std::string_view bytes, std::int64_t start,
                                                        std::int64_t end);

    // True when the JSON string between `start` and `end` spells "projectedAction", raw or
    // escaped; a string too long to spell it with escapes is never decoded.
    static bool isProjectedActionKey(std::string_view bytes, std::int64_t start, std::int64_t end);
};

} // namespace tovik::bridge
