#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationMutationTargetIdentity.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

namespace tovik::automation {

// Exactly what one observation looked at.
class ResolvedObservationTarget {
public:
    // Without a proof list of its own the target takes the application's, each proof naming the
    // detection context's window as the chosen one (or none).
    explicit ResolvedObservationTarget(ResolvedObservationKind kind, std::optional<ApplicationIdentity> app = std::nullopt,
                                       std::optional<WindowIdentity> window = std::nullopt,
                                       std::optional<platform::Rect> bounds = std::nullopt,
                                       std::optional<WindowContext> detectionContext = std::nullopt,
                                       std::optional<double> captureScaleHint = std::nullopt,
                                       std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs =
                                           std::nullopt,
                                       std::optional<DesktopObservationMutationTargetIdentity> mutationTargetIdentity =
                                           std::nullopt);

    const ResolvedObservationKind& kind() const {
        return kind_;
    }
    const std::optional<ApplicationIdentity>& app() const {
        return app_;
    }
    const std::optional<WindowIdentity>& window() const {
        return window_;
    }
    const std::optional<platform::Rect>& bounds() const {
        return bounds_;
    }
    const std::optional<WindowContext>& detectionContext() const {
        return detectionContext_;
    }
    const std::optional<double>& captureScaleHint() const {
        return captureScaleHint_;
    }
    const std::optional<std::vector<SelectorResolutionProof>>& selectorResolutionProofs() const {
        return selectorResolutionProofs_;
    }
    const std::optional<DesktopObservationMutationTargetIdentity>& mutationTargetIdentity() const {
        return mutationTargetIdentity_;
    }

    // Of the detection context only the eight fields that name the target take part: its
    // budgets, time-outs and focus pin do not make it another target.
    friend bool operator==(const ResolvedObservationTarget& a, const ResolvedObservationTarget& b);

    static constexpr std::string_view typeName = "ResolvedObservationTarget";
    void encode(platform::json::Encoder& encoder) const;
    static ResolvedObservationTarget decode(const platform::json::Decoder& decoder);

private:
    struct AsDecoded {};
    ResolvedObservationTarget(AsDecoded, ResolvedObservationKind kind);

    ResolvedObservationKind kind_;
    std::optional<ApplicationIdentity> app_;
    std::optional<WindowIdentity> window_;
    std::optional<platform::Rect> bounds_;
    std::optional<WindowContext> detectionContext_;
    std::optional<double> captureScaleHint_;
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs_;
    std::optional<DesktopObservationMutationTargetIdentity> mutationTargetIdentity_;
};

} // namespace tovik::automation
