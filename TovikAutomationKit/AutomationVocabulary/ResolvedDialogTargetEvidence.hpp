#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationActivationPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// The exact window a dialog selector resolved to, with its owner's identity facts and the
// proofs of how owner and window were chosen. The constructor checks that the facts agree with
// the target; decoded evidence is taken as written.
class ResolvedDialogTargetEvidence {
public:
    // Throws `TovikError.invalidInput` when application, window and target disagree.
    ResolvedDialogTargetEvidence(UIAutomationTarget::ExactWindow target,
                                 const ServiceApplicationInfo& application, const ServiceWindowInfo& window,
                                 const std::optional<SelectorResolutionProof>& windowResolutionProof);

    const UIAutomationTarget::ExactWindow& target() const { return target_; }
    const std::optional<std::string>& applicationBundleIdentifier() const {
        return applicationBundleIdentifier_;
    }
    const std::string& applicationName() const { return applicationName_; }
    const std::optional<std::string>& applicationBundlePath() const { return applicationBundlePath_; }
    const std::optional<std::string>& applicationExecutablePath() const { return applicationExecutablePath_; }
    const std::optional<ServiceApplicationActivationPolicy>& applicationActivationPolicy() const {
        return applicationActivationPolicy_;
    }
    // Never an empty list when built here.
    const std::optional<std::vector<SelectorResolutionProof>>& selectorResolutionProofs() const {
        return selectorResolutionProofs_;
    }
    const std::string& windowTitle() const { return windowTitle_; }
    std::int64_t windowIndex() const { return windowIndex_; }

    // The same evidence with its window-scope proofs replaced by `proof` (application proofs are
    // kept and re-bound to the target window). Throws the constructor's error when the evidence
    // itself is inconsistent.
    ResolvedDialogTargetEvidence addingWindowResolutionProof(const SelectorResolutionProof& proof) const;

    // Whether every field the selector names agrees with this evidence. Never fails.
    bool matches(const DialogTargetSelector& selector) const;

    friend bool operator==(const ResolvedDialogTargetEvidence&,
                           const ResolvedDialogTargetEvidence&) = default;

    static constexpr std::string_view typeName = "ResolvedDialogTargetEvidence";
    void encode(platform::json::Encoder& encoder) const;
    static ResolvedDialogTargetEvidence decode(const platform::json::Decoder& decoder);

private:
    // The owner's facts as this evidence knows them (generation from the target), without proofs.
    ServiceApplicationInfo owner() const;

    ResolvedDialogTargetEvidence(
        UIAutomationTarget::ExactWindow target, std::optional<std::string> applicationBundleIdentifier,
        std::string applicationName, std::optional<std::string> applicationBundlePath,
        std::optional<std::string> applicationExecutablePath,
        std::optional<ServiceApplicationActivationPolicy> applicationActivationPolicy,
        std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs, std::string windowTitle,
        std::int64_t windowIndex);

    UIAutomationTarget::ExactWindow target_;
    std::optional<std::string> applicationBundleIdentifier_;
    std::string applicationName_;
    std::optional<std::string> applicationBundlePath_;
    std::optional<std::string> applicationExecutablePath_;
    std::optional<ServiceApplicationActivationPolicy> applicationActivationPolicy_;
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs_;
    std::string windowTitle_;
    std::int64_t windowIndex_;
};

} // namespace tovik::automation
