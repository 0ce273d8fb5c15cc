#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::optional<GeneralPasteboardWriteClaim> GeneralPasteboardWriteClaim::make(std::int64_t changeCount) {
    if (changeCount < 0)
        return std::nullopt;
    return GeneralPasteboardWriteClaim(changeCount);
}

void GeneralPasteboardWriteClaim::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("changeCount", changeCount_);
}

GeneralPasteboardWriteClaim GeneralPasteboardWriteClaim::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const std::optional<GeneralPasteboardWriteClaim> claim = make(object.decode<std::int64_t>("changeCount"));
    if (!claim)
        object.corrupted("changeCount", "General pasteboard change count must be nonnegative");
    return *claim;
}

} // namespace tovik::automation
