#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationScopedAccessibilityFallbackOrigin.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"

namespace tovik::automation {

// What happened while one element detection looked: time, count, method, "ax_" warning codes,
// the observed window, the dialog flag, truncation, the fallback origin, and what later stages
// attach about a desktop mutation and the capture coordinates.
struct DetectionMetadata {
    double detectionTime = 0;
    std::int64_t elementCount = 0;
    std::string method;
    std::vector<std::string> warnings;
    std::optional<WindowContext> windowContext;
    bool isDialog = false;
    std::optional<DetectionTruncationInfo> truncationInfo;
    std::optional<ApplicationScopedAccessibilityFallbackOrigin> applicationScopedAccessibilityFallbackOrigin;
    std::optional<platform::Date> desktopMutationCompletedAt;
    std::optional<bool> desktopMutationPreservationAllowed;
    std::optional<CaptureCoordinateContext> captureCoordinateContext;

    DetectionMetadata(double detectionTime, std::int64_t elementCount, std::string method,
                      std::vector<std::string> warnings, std::optional<WindowContext> windowContext,
                      bool isDialog, std::optional<DetectionTruncationInfo> truncationInfo,
                      std::optional<ApplicationScopedAccessibilityFallbackOrigin>
                          applicationScopedAccessibilityFallbackOrigin,
                      std::optional<platform::Date> desktopMutationCompletedAt,
                      std::optional<bool> desktopMutationPreservationAllowed,
                      std::optional<CaptureCoordinateContext> captureCoordinateContext);

    // The five later fields absent.
    DetectionMetadata(double detectionTime, std::int64_t elementCount, std::string method,
                      std::vector<std::string> warnings, std::optional<WindowContext> windowContext,
                      bool isDialog);

    static constexpr std::string_view applicationScopedAccessibilityFallbackWarning =
        "ax_application_scoped_fallback_observation_only";

    // The elements are observation-only evidence from an application-scoped read (the warning
    // code exactly, case-sensitive).
    bool isApplicationScopedAccessibilityFallback() const;

    // True for a cache hit, false for a fresh read, absent when the result does not say (such
    // as text recognition alone). Only false proves a fresh tree.
    std::optional<bool> usedAccessibilityCache() const;

    friend bool operator==(const DetectionMetadata&, const DetectionMetadata&) = default;

    static constexpr std::string_view typeName = "DetectionMetadata";
    // The completion date is written only as seconds since the reference date, so the value does
    // not depend on the coder's date setting; the plain date key is still read as a fallback.
    void encode(platform::json::Encoder& encoder) const;
    static DetectionMetadata decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
