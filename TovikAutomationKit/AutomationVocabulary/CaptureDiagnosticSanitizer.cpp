#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"

namespace tovik::automation {

std::optional<std::string> CaptureDiagnosticSanitizer::sanitize(const std::optional<std::string>& text,
                                                                std::int64_t maximumUTF8Bytes) {
    if (!text || maximumUTF8Bytes <= 0)
        return std::nullopt;
    // Three bytes stay reserved for the ellipsis.
    const auto budget = static_cast<std::size_t>(maximumUTF8Bytes > 3 ? maximumUTF8Bytes - 3 : 0);
    const std::string& input = *text;

    std::string output;
    bool pendingSpace = false;
    bool cut = false;
    for (std::size_t index = 0; index < input.size();) {
        const auto decoded = platform::text::detail::decodeScalar(input, index);
        index += decoded.length;
        const char32_t scalar = decoded.scalar;
        if (platform::text::isWhitespaceOrNewline(scalar) || platform::text::isControlCharacter(scalar)) {
            if (!output.empty())
                pendingSpace = true;
            continue;
        }
        std::string encoded;
        platform::text::detail::appendUTF8(encoded, scalar);
        const std::size_t needed = encoded.size() + (pendingSpace ? 1 : 0);
        if (output.size() + needed > budget) {
            cut = true;
            break;
        }
        if (pendingSpace)
            output.push_back(' ');
        output += encoded;
        pendingSpace = false;
    }
    if (output.empty())
        return std::nullopt;
    if (cut)
        output += "\u2026";
    return output;
}

} // namespace tovik::automation
