#pragma once

#include <string>
#include <string_view>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Whether a menu request's identifier names exactly the pinned generation's process: no bundle
// identifier, name, leading zero or other spelling.
inline bool isPinnedIdentifier(std::string_view appIdentifier, const ApplicationProcessIdentity& identity) {
    return appIdentifier == pinnedApplicationIdentifier(identity.processIdentifier);
}

inline void requirePinnedIdentifier(std::string_view appIdentifier,
                                    const ApplicationProcessIdentity& identity, const char* message) {
    if (!isPinnedIdentifier(appIdentifier, identity))
        throw TovikError::invalidInput(std::string(message));
}

} // namespace tovik::automation
