/*
 * Derives facts from an application record, copies it with new selector proofs, and carries it to
 * and from JSON. The eligibility checks read only the activation policy and `isHiddenKnown`, and
 * treat absent values differently: discovery and background input let them pass, while bulk quit
 * demands a known regular policy. Encoding and decoding name the same keys and must be changed
 * together.
 */
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::optional<ApplicationProcessIdentity> ServiceApplicationInfo::processIdentity() const {
    // Without a start identity there is no process identity at all, since a process identifier can
    // be reused by a later process.
    if (!processStartIdentity) return std::nullopt;
    return ApplicationProcessIdentity{processIdentifier, *processStartIdentity};
}

ServiceApplicationInfo ServiceApplicationInfo::withSelectorResolutionProofs(
    const std::optional<std::vector<SelectorResolutionProof>>& proofs,
    const std::optional<std::string>& newBundlePath) const {
    ServiceApplicationInfo copy = *this;
    copy.selectorResolutionProofs = proofs;
    // Replaces the path even when the new one is absent, which clears it; the overload without a
    // path passes the current one to keep it.
    copy.bundlePath = newBundlePath;
    return copy;
}

ServiceApplicationInfo ServiceApplicationInfo::withSelectorResolutionProofs(
    const std::optional<std::vector<SelectorResolutionProof>>& proofs) const {
    return withSelectorResolutionProofs(proofs, bundlePath);
}

bool ServiceApplicationInfo::isUsableForBroadAutomationDiscovery() const {
    // Comparing an optional with a value makes absence count as "not equal". A missing policy is
    // not `prohibited` and a missing `isHiddenKnown` is not false, so both pass; only an explicit
    // false excludes. `isHidden` itself is not consulted, so a hidden application can qualify.
    return activationPolicy != ServiceApplicationActivationPolicy::prohibited && isHiddenKnown != false;
}

// Any change to the discovery rule changes background input as well.
bool ServiceApplicationInfo::isEligibleForBackgroundInput() const { return isUsableForBroadAutomationDiscovery(); }

bool ServiceApplicationInfo::isEligibleForBulkQuit() const {
    // Here the policy is tested for equality, so absence fails. A record with neither policy nor
    // `isHiddenKnown` is usable for discovery but not eligible for bulk quit; `accessory` and
    // `unknown` are refused too.
    return activationPolicy == ServiceApplicationActivationPolicy::regular && isHiddenKnown != false;
}

void ServiceApplicationInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encodeIfPresent("processStartIdentity", processStartIdentity);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encode("name", name);
    object.encodeIfPresent("bundlePath", bundlePath);
    object.encodeIfPresent("executablePath", executablePath);
    object.encode("isActive", isActive);
    object.encode("isHidden", isHidden);
    // Left out when absent, which keeps "not stated" distinct from false; writing false instead
    // would make the record fail all three eligibility checks after decoding.
    object.encodeIfPresent("isHiddenKnown", isHiddenKnown);
    object.encode("windowCount", windowCount);
    object.encodeIfPresent("windowIDs", windowIDs);
    object.encodeIfPresent("activationPolicy", activationPolicy);
    object.encodeIfPresent("isFinishedLaunching", isFinishedLaunching);
    object.encodeIfPresent("metadataWarnings", metadataWarnings);
    object.encodeIfPresent("selectorResolutionProofs", selectorResolutionProofs);
}

ServiceApplicationInfo ServiceApplicationInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ServiceApplicationInfo info;
    // Five keys are required: the process identifier, the name, the two state flags and the window
    // count. The rest may be missing.
    info.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    info.processStartIdentity = object.decodeIfPresent<std::uint64_t>("processStartIdentity");
    info.bundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    info.name = object.decode<std::string>("name");
    info.bundlePath = object.decodeIfPresent<std::string>("bundlePath");
    info.executablePath = object.decodeIfPresent<std::string>("executablePath");
    info.isActive = object.decode<bool>("isActive");
    info.isHidden = object.decode<bool>("isHidden");
    info.isHiddenKnown = object.decodeIfPresent<bool>("isHiddenKnown");
    info.windowCount = object.decode<std::int64_t>("windowCount");
    info.windowIDs = object.decodeIfPresent<std::vector<std::int64_t>>("windowIDs");
    info.activationPolicy = object.decodeIfPresent<ServiceApplicationActivationPolicy>("activationPolicy");
    info.isFinishedLaunching = object.decodeIfPresent<bool>("isFinishedLaunching");
    info.metadataWarnings = object.decodeIfPresent<std::vector<std::string>>("metadataWarnings");
    // Each entry goes through the proof's own decoding, which keeps contradictory values as
    // written, so having decoded a record does not show that its proofs hold.
    info.selectorResolutionProofs =
        object.decodeIfPresent<std::vector<SelectorResolutionProof>>("selectorResolutionProofs");
    return info;
}

} // namespace tovik::automation
