#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshot.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotSummary.hpp"

namespace tovik::automation {

void DesktopStateSnapshot::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("capturedAt", capturedAt);
    object.encode("displays", displays);
    object.encode("runningApplications", runningApplications);
    object.encode("windows", windows);
    object.encodeIfPresent("frontmostApplication", frontmostApplication);
    object.encodeIfPresent("frontmostWindow", frontmostWindow);
}

DesktopStateSnapshot DesktopStateSnapshot::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopStateSnapshot{object.decode<platform::Date>("capturedAt"),
                                object.decode<std::vector<DisplayIdentity>>("displays"),
                                object.decode<std::vector<ApplicationIdentity>>("runningApplications"),
                                object.decode<std::vector<WindowIdentity>>("windows"),
                                object.decodeIfPresent<ApplicationIdentity>("frontmostApplication"),
                                object.decodeIfPresent<WindowIdentity>("frontmostWindow")};
}

DesktopStateSnapshotSummary::DesktopStateSnapshotSummary(const DesktopStateSnapshot& snapshot)
    : DesktopStateSnapshotSummary(snapshot.capturedAt, platform::narrow<std::int64_t>(snapshot.displays.size()).value(),
                                  platform::narrow<std::int64_t>(snapshot.runningApplications.size()).value(),
                                  platform::narrow<std::int64_t>(snapshot.windows.size()).value(),
                                  snapshot.frontmostApplication, snapshot.frontmostWindow) {}

DesktopStateSnapshotSummary::DesktopStateSnapshotSummary(platform::Date capturedAt, std::int64_t displayCount,
                                                         std::int64_t runningApplicationCount,
                                                         std::int64_t windowCount,
                                                         std::optional<ApplicationIdentity> frontmostApplication,
                                                         std::optional<WindowIdentity> frontmostWindow)
    : capturedAt_(capturedAt), displayCount_(displayCount), runningApplicationCount_(runningApplicationCount),
      windowCount_(windowCount), frontmostApplication_(std::move(frontmostApplication)),
      frontmostWindow_(std::move(frontmostWindow)) {}

void DesktopStateSnapshotSummary::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("capturedAt", capturedAt_);
    object.encode("displayCount", displayCount_);
    object.encode("runningApplicationCount", runningApplicationCount_);
    object.encode("windowCount", windowCount_);
    object.encodeIfPresent("frontmostApplication", frontmostApplication_);
    object.encodeIfPresent("frontmostWindow", frontmostWindow_);
}

DesktopStateSnapshotSummary DesktopStateSnapshotSummary::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopStateSnapshotSummary(object.decode<platform::Date>("capturedAt"),
                                       object.decode<std::int64_t>("displayCount"),
                                       object.decode<std::int64_t>("runningApplicationCount"),
                                       object.decode<std::int64_t>("windowCount"),
                                       object.decodeIfPresent<ApplicationIdentity>("frontmostApplication"),
                                       object.decodeIfPresent<WindowIdentity>("frontmostWindow"));
}

} // namespace tovik::automation
