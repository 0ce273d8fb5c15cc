/*
 * Maps a relaunch request to JSON and back, with the launch request and the optional pin nested as
 * objects written by their own encoders. The launch part therefore follows its own rules for
 * missing keys.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationRelaunchRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ApplicationRelaunchRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("targetIdentifier", targetIdentifier);
    if (expectedTargetIdentity)
        object.encode("expectedTargetIdentity", *expectedTargetIdentity);
    object.encode("launchRequest", launchRequest);
    object.encode("force", force);
    object.encode("waitSeconds", waitSeconds);
}

ApplicationRelaunchRequest ApplicationRelaunchRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Initialised by position, so a field added or moved in the struct must be matched here. Only
    // the pin may be missing.
    return ApplicationRelaunchRequest{
        object.decode<std::string>("targetIdentifier"),
        object.decodeIfPresent<ApplicationProcessIdentity>("expectedTargetIdentity"),
        object.decode<ApplicationLaunchRequest>("launchRequest"),
        object.decode<bool>("force"),
        object.decode<double>("waitSeconds"),
    };
}

} // namespace tovik::automation
