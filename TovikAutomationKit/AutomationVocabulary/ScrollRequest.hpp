#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/ScrollDirection.hpp"

namespace tovik::automation {

// One scroll: where, which way, how many steps and how they are delivered. Its fields may be
// changed after construction; decoding does not run the two validations.
struct ScrollRequest {
    ScrollDirection direction;
    // Steps; the sign is dropped when scrolling.
    std::int64_t amount;
    // A snapshot element to scroll on.
    std::optional<std::string> target;
    // A screen point; a request with one is a coordinate scroll.
    std::optional<platform::Point> point;
    // Ten times as many ticks of a tenth of the size.
    bool smooth;
    // Milliseconds between ticks; 0 leaves the pause to the scroll service.
    std::int64_t delay;
    std::optional<std::string> snapshotId;
    std::optional<UIAutomationTarget::ExactWindow> expectedWindow;
    bool foreground;

    ScrollRequest(ScrollDirection direction_, std::int64_t amount_, std::optional<std::string> target_,
                  std::optional<platform::Point> point_, bool smooth_, std::int64_t delay_,
                  std::optional<std::string> snapshotId_,
                  std::optional<UIAutomationTarget::ExactWindow> expectedWindow_, bool foreground_)
        : direction(direction_), amount(amount_), target(std::move(target_)), point(point_), smooth(smooth_),
          delay(delay_), snapshotId(std::move(snapshotId_)), expectedWindow(std::move(expectedWindow_)),
          foreground(foreground_) {}

    // Throws `TovikError.invalidInput` for an amount whose tick count cannot be formed: beyond
    // ±(Int64 max / 10) when smooth, the smallest Int64 otherwise.
    static void validateAmount(std::int64_t amount, bool smooth);
    // A coordinate scroll must be a plain background scroll at a finite point with no element;
    // throws a pre-dispatch `DesktopActionFailure` otherwise.
    void validatePointSelector() const;

    friend bool operator==(const ScrollRequest&, const ScrollRequest&) = default;

    static constexpr std::string_view typeName = "ScrollRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ScrollRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
