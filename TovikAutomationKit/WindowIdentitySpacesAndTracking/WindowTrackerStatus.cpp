#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowTrackerStatus.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void WindowTrackerStatus::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("trackedWindows", trackedWindows);
    object.encodeIfPresent("lastEventAt", lastEventAt);
    object.encodeIfPresent("lastPollAt", lastPollAt);
    object.encode("axObserverCount", axObserverCount);
    object.encode("cgPollIntervalMs", cgPollIntervalMs);
}

WindowTrackerStatus WindowTrackerStatus::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    WindowTrackerStatus status;
    status.trackedWindows = object.decode<std::int64_t>("trackedWindows");
    status.lastEventAt = object.decodeIfPresent<platform::Date>("lastEventAt");
    status.lastPollAt = object.decodeIfPresent<platform::Date>("lastPollAt");
    status.axObserverCount = object.decode<std::int64_t>("axObserverCount");
    status.cgPollIntervalMs = object.decode<std::int64_t>("cgPollIntervalMs");
    return status;
}

} // namespace tovik::automation
