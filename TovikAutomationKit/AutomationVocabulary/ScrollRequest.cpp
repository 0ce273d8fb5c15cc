#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"

#include <cmath>
#include <limits>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ScrollRequest::validateAmount(std::int64_t amount, bool smooth) {
    // A smooth scroll multiplies the count by ten; a plain one takes its magnitude, which the
    // smallest value does not have.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t bound = smooth ? largest / 10 : largest;
    if (amount >= -bound && amount <= bound)
        return;
    throw TovikError::invalidInput("Scroll amount must be between " + platform::text::describe(-bound) +
                                   " and " + platform::text::describe(bound));
}

void ScrollRequest::validatePointSelector() const {
    using Outcome = DesktopActionOutcome;
    if (!point)
        return;
    if (target || !std::isfinite(point->x) || !std::isfinite(point->y))
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::invalidRequest,
            "Scroll coordinates must be finite and cannot be combined with an element target.", std::nullopt,
            std::nullopt, StandardErrorCode::invalidInput);
    if (foreground || smooth || delay != 0)
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::operationUnsupported,
            "Coordinate scroll supports only background delivery without smooth or delayed input.",
            std::nullopt, std::nullopt, StandardErrorCode::invalidInput);
}

void ScrollRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("direction", direction);
    object.encode("amount", amount);
    object.encodeIfPresent("target", target);
    object.encodeIfPresent("point", point);
    object.encode("smooth", smooth);
    object.encode("delay", delay);
    object.encodeIfPresent("snapshotId", snapshotId);
    object.encodeIfPresent("expectedWindow", expectedWindow);
    object.encode("foreground", foreground);
}

ScrollRequest ScrollRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto direction = object.decode<ScrollDirection>("direction");
    const auto amount = object.decode<std::int64_t>("amount");
    auto target = object.decodeIfPresent<std::string>("target");
    const auto point = object.decodeIfPresent<platform::Point>("point");
    const bool smooth = object.decodeIfPresent<bool>("smooth").value_or(false);
    const std::int64_t delay = object.decodeIfPresent<std::int64_t>("delay").value_or(0);
    auto snapshotId = object.decodeIfPresent<std::string>("snapshotId");
    auto expectedWindow = object.decodeIfPresent<UIAutomationTarget::ExactWindow>("expectedWindow");
    const bool foreground = object.decodeIfPresent<bool>("foreground").value_or(false);
    return ScrollRequest(direction, amount, std::move(target), point, smooth, delay, std::move(snapshotId),
                         std::move(expectedWindow), foreground);
}

} // namespace tovik::automation
