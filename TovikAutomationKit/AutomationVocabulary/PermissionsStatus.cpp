#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::vector<std::string> PermissionsStatus::missingPermissions() const {
    std::vector<std::string> missing;
    if (!screenRecording)
        missing.emplace_back("Screen Recording");
    if (!accessibility)
        missing.emplace_back("Accessibility");
    return missing;
}

std::vector<std::string> PermissionsStatus::missingOptionalPermissions() const {
    if (postEvent)
        return {};
    return {"Event Synthesizing"};
}

PermissionsStatus PermissionsStatus::withPostEvent(bool granted) const {
    PermissionsStatus copy = *this;
    copy.postEvent = granted;
    return copy;
}

void PermissionsStatus::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("screenRecording", screenRecording);
    object.encode("accessibility", accessibility);
    object.encode("appleScript", appleScript);
    object.encode("postEvent", postEvent);
}

PermissionsStatus PermissionsStatus::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    PermissionsStatus status;
    status.screenRecording = object.decode<bool>("screenRecording");
    status.accessibility = object.decode<bool>("accessibility");
    status.appleScript = object.decodeIfPresent<bool>("appleScript").value_or(false);
    status.postEvent = object.decodeIfPresent<bool>("postEvent").value_or(false);
    return status;
}

} // namespace tovik::automation
