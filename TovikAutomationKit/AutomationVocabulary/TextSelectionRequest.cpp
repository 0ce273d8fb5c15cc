#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {
constexpr std::string_view kText = "text";
constexpr std::string_view kPrefix = "prefix";
constexpr std::string_view kSuffix = "suffix";
constexpr std::string_view kSelectionType = "selectionType";
} // namespace

TextSelectionResult TextSelectionRequest::resolve(const std::string& target) const {
    if (text.empty()) throw TovikError::invalidInput("Selection text must not be empty");

    // The texts as the platform reads them (an invalid byte run is one U+FFFD). In valid UTF-8 a
    // byte-wise match can only start and end on whole scalars, and so can a code-unit match of
    // valid text in UTF-16, so comparing bytes finds exactly the code-unit occurrences; the
    // search restarts one byte later, which skips no occurrence a code-unit restart would find.
    const std::string needle = platform::text::repairingUTF8(text);
    const std::string before = platform::text::repairingUTF8(prefix.value_or(""));
    const std::string after = platform::text::repairingUTF8(suffix.value_or(""));
    const std::string haystack = platform::text::repairingUTF8(target);
    const std::string_view view(haystack);

    std::optional<std::size_t> candidate;
    for (std::size_t start = 0; start < view.size();) {
        const std::size_t m = view.find(needle, start);
        if (m == std::string_view::npos) break;
        const std::size_t end = m + needle.size();
        const bool fits = m >= before.size() && view.substr(m - before.size(), before.size()) == before &&
                          view.size() - end >= after.size() && view.substr(end, after.size()) == after;
        if (fits) {
            if (candidate) throw TovikError::invalidInput("Selection text is ambiguous; provide a unique prefix or suffix");
            candidate = m;
        }
        start = m + 1;
    }
    if (!candidate) throw TovikError::invalidInput("Selection text and context were not found in the target");

    const auto location = platform::text::utf16Offset(haystack, static_cast<std::int64_t>(*candidate));
    const auto matched =
        location ? TextSelectionRange::make(*location, platform::text::utf16Length(needle)) : std::nullopt;
    const auto result = matched ? TextSelectionResult::make(*matched, selectionType) : std::nullopt;
    if (!result) throw TovikError::invalidInput("Selection range is not representable");
    return *result;
}

void TextSelectionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kText, text);
    object.encodeIfPresent(kPrefix, prefix);
    object.encodeIfPresent(kSuffix, suffix);
    object.encode(kSelectionType, selectionType);
}

TextSelectionRequest TextSelectionRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TextSelectionRequest{
        object.decode<std::string>(kText),
        object.decodeIfPresent<std::string>(kPrefix),
        object.decodeIfPresent<std::string>(kSuffix),
        object.decode<TextSelectionType>(kSelectionType),
    };
}

} // namespace tovik::automation
