#include "TovikAutomationKit/AutomationVocabulary/DesktopSessionLockState.hpp"

namespace tovik::automation {

std::optional<bool> DesktopSessionLockState::screenIsLocked(const std::optional<platform::Value>& sessionDictionary) {
    if (!sessionDictionary) return std::nullopt;
    const platform::Value* locked = sessionDictionary->find("CGSSessionScreenIsLocked");
    return locked == nullptr ? std::nullopt : locked->boolValue();
}

} // namespace tovik::automation
