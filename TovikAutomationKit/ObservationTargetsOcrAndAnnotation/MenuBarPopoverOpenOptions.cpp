/*
 * Converts the popover options to and from JSON, using the same three keys in both directions.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/MenuBarPopoverOpenOptions.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void MenuBarPopoverOpenOptions::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("clickHint", clickHint);
    object.encode("settleDelayNanoseconds", settleDelayNanoseconds);
    object.encode("useClickLocationAreaFallback", useClickLocationAreaFallback);
}

MenuBarPopoverOpenOptions MenuBarPopoverOpenOptions::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Filled by position, so the order must match the members. Only "clickHint" may be missing;
    // the other two keys are required, and the struct's defaults do not stand in for them.
    return MenuBarPopoverOpenOptions{object.decodeIfPresent<std::string>("clickHint"),
                                     object.decode<std::uint64_t>("settleDelayNanoseconds"),
                                     object.decode<bool>("useClickLocationAreaFallback")};
}

} // namespace tovik::automation
