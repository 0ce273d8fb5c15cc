#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshot.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowIdentity.hpp"

namespace tovik::automation {

// The form of a desktop state snapshot that results carry: counts instead of lists.
class DesktopStateSnapshotSummary {
public:
    explicit DesktopStateSnapshotSummary(const DesktopStateSnapshot& snapshot);

    platform::Date capturedAt() const { return capturedAt_; }
    std::int64_t displayCount() const { return displayCount_; }
    std::int64_t runningApplicationCount() const { return runningApplicationCount_; }
    std::int64_t windowCount() const { return windowCount_; }
    const std::optional<ApplicationIdentity>& frontmostApplication() const { return frontmostApplication_; }
    const std::optional<WindowIdentity>& frontmostWindow() const { return frontmostWindow_; }

    friend bool operator==(const DesktopStateSnapshotSummary&, const DesktopStateSnapshotSummary&) = default;

    static constexpr std::string_view typeName = "DesktopStateSnapshotSummary";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopStateSnapshotSummary decode(const platform::json::Decoder& decoder);

private:
    DesktopStateSnapshotSummary(platform::Date capturedAt, std::int64_t displayCount,
                                std::int64_t runningApplicationCount, std::int64_t windowCount,
                                std::optional<ApplicationIdentity> frontmostApplication,
                                std::optional<WindowIdentity> frontmostWindow);

    platform::Date capturedAt_;
    std::int64_t displayCount_;
    std::int64_t runningApplicationCount_;
    std::int64_t windowCount_;
    std::optional<ApplicationIdentity> frontmostApplication_;
    std::optional<WindowIdentity> frontmostWindow_;
};

} // namespace tovik::automation
