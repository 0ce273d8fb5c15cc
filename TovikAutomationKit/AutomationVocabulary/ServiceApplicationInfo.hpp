#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationActivationPolicy.hpp"

namespace tovik::automation {

// One running application as the library describes it to its services and to the bridge.
struct ServiceApplicationInfo {
    std::int32_t processIdentifier = 0;
    // The process generation (start time in microseconds); absent when it could not be read.
    std::optional<std::uint64_t> processStartIdentity;
    std::optional<std::string> bundleIdentifier;
    std::string name;
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
    bool isActive = false;
    bool isHidden = false;
    // False when the hidden state and activation policy could not be read; absent from
    // producers that do not report it.
    std::optional<bool> isHiddenKnown;
    std::int64_t windowCount = 0;
    // Absent when the window inventory was unavailable.
    std::optional<std::vector<std::int64_t>> windowIDs;
    std::optional<ServiceApplicationActivationPolicy> activationPolicy;
    std::optional<bool> isFinishedLaunching;
    std::optional<std::vector<std::string>> metadataWarnings;
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs;

    // The process generation; absent without a start identity.
    std::optional<ApplicationProcessIdentity> processIdentity() const;

    // A copy with the proofs and the bundle path replaced (absent clears them).
    ServiceApplicationInfo withSelectorResolutionProofs(
        const std::optional<std::vector<SelectorResolutionProof>>& proofs,
        const std::optional<std::string>& newBundlePath) const;
    // A copy with the proofs replaced and the bundle path kept.
    ServiceApplicationInfo withSelectorResolutionProofs(
        const std::optional<std::vector<SelectorResolutionProof>>& proofs) const;

    // Not background-only and its metadata known (an absent policy or hidden state counts as
    // allowed).
    bool isUsableForBroadAutomationDiscovery() const;
    bool isEligibleForBackgroundInput() const;
    // Only a regular application whose metadata is known.
    bool isEligibleForBulkQuit() const;

    friend bool operator==(const ServiceApplicationInfo&, const ServiceApplicationInfo&) = default;

    static constexpr std::string_view typeName = "ServiceApplicationInfo";
    void encode(platform::json::Encoder& encoder) const;
    static ServiceApplicationInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
