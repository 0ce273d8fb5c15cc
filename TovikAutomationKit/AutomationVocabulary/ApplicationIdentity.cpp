/*
 * Copies the shared fields out of a full application record and moves the result to and from JSON.
 * The process id and name are required on decoding, while the other six fields are optional in
 * both directions, so an encoded identity can be read back to an equal value.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

ApplicationIdentity ApplicationIdentity::from(const ServiceApplicationInfo& info) {
    // Filled by position, so this order must follow the member declarations. Several neighbours
    // have the same type, and swapping two of them would still compile.
    return ApplicationIdentity{info.processIdentifier, info.processStartIdentity, info.bundleIdentifier,
                               info.name,              info.bundlePath,           info.executablePath,
                               info.activationPolicy,  info.selectorResolutionProofs};
}

void ApplicationIdentity::encode(platform::json::Encoder& encoder) const {
    // Unset fields leave no key behind. A proof list that is set but empty is still present, which
    // keeps it distinct from no list.
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encodeIfPresent("processStartIdentity", processStartIdentity);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encode("name", name);
    object.encodeIfPresent("bundlePath", bundlePath);
    object.encodeIfPresent("executablePath", executablePath);
    object.encodeIfPresent("activationPolicy", activationPolicy);
    object.encodeIfPresent("selectorResolutionProofs", selectorResolutionProofs);
}

ApplicationIdentity ApplicationIdentity::decode(const platform::json::Decoder& decoder) {
    // Keys are read in this order, so when both required ones are missing the failure names
    // processIdentifier.
    auto object = decoder.object();
    ApplicationIdentity identity;
    identity.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    identity.processStartIdentity = object.decodeIfPresent<std::uint64_t>("processStartIdentity");
    identity.bundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    identity.name = object.decode<std::string>("name");
    identity.bundlePath = object.decodeIfPresent<std::string>("bundlePath");
    identity.executablePath = object.decodeIfPresent<std::string>("executablePath");
    identity.activationPolicy = object.decodeIfPresent<ServiceApplicationActivationPolicy>("activationPolicy");
    identity.selectorResolutionProofs =
        object.decodeIfPresent<std::vector<SelectorResolutionProof>>("selectorResolutionProofs");
    return identity;
}

} // namespace tovik::automation
