/*
 * Keeps a hide request's identifier equal to "PID:" plus the process id of its identity, however
 * it is built. One constructor checks a given pair and the other derives the string; decoding goes
 * through the checking one, so JSON cannot bring in a mismatch.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationHideRequest.hpp"

#include <optional>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

ApplicationHideRequest::ApplicationHideRequest(std::string identifier,
                                               ApplicationProcessIdentity expectedIdentity)
    : identifier_(std::move(identifier)), expectedIdentity_(expectedIdentity) {
    // Reads the members because the parameter has been moved from. The text must be exact: for
    // process 812, "pid:812" is refused.
    if (identifier_ != pinnedApplicationIdentifier(expectedIdentity_.processIdentifier))
        throw TovikError::invalidInput(
            "Exact application hide identifier must match its process-generation identity");
}

ApplicationHideRequest::ApplicationHideRequest(const ServiceApplicationInfo& application)
    : expectedIdentity_(discoveredProcessIdentity(application, "hide")) {
    identifier_ = pinnedApplicationIdentifier(expectedIdentity_.processIdentifier);
}

void ApplicationHideRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identifier", identifier_);
    object.encode("expectedIdentity", expectedIdentity_);
}

ApplicationHideRequest ApplicationHideRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto identifier = object.decode<std::string>("identifier");
    const auto identity = object.decode<ApplicationProcessIdentity>("expectedIdentity");
    // Optional because the class has no default constructor and must be built inside the try.
    std::optional<ApplicationHideRequest> request;
    try {
        request.emplace(std::move(identifier), identity);
    } catch (const TovikError&) {
        // The dereference below relies on this call not returning, since request is still empty
        // here.
        object.corrupted("identifier", "Exact application hide identifier contradicts its process identity");
    }
    return *request;
}

} // namespace tovik::automation
