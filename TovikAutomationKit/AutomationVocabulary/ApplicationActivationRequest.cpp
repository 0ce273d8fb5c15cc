/*
 * Builds activation requests that name a process by a "PID:" string and, where given, by the
 * identity discovery observed, and moves them through JSON. The two free functions also serve the
 * hide request, so both spell the identifier alike and refuse an application without identity in
 * the same way.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

std::string pinnedApplicationIdentifier(std::int32_t processIdentifier) {
    return "PID:" + std::to_string(processIdentifier);
}

ApplicationProcessIdentity discoveredProcessIdentity(const ServiceApplicationInfo& application,
                                                     std::string_view action) {
    const auto identity = application.processIdentity();
    if (!identity)
        throw TovikError::serviceUnavailable(
            "Application discovery did not return a process-generation identity for exact " +
            std::string(action));
    return *identity;
}

ApplicationActivationRequest::ApplicationActivationRequest(const ServiceApplicationInfo& application)
    : expectedIdentity(discoveredProcessIdentity(application, "activation")) {
    // The helper has returned an identity or thrown by now, so the dereference is valid. Process
    // 812 gives "PID:812".
    identifier = pinnedApplicationIdentifier(expectedIdentity->processIdentifier);
}

void ApplicationActivationRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identifier", identifier);
    if (expectedIdentity)
        object.encode("expectedIdentity", *expectedIdentity);
}

ApplicationActivationRequest ApplicationActivationRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Identifier and identity are not compared here, and a payload without an identity gives an
    // unpinned request.
    return ApplicationActivationRequest(
        object.decode<std::string>("identifier"),
        object.decodeIfPresent<ApplicationProcessIdentity>("expectedIdentity"));
}

} // namespace tovik::automation
