#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"

namespace tovik::automation {

namespace json = platform::json;

DesktopTargetIdentity::Projection::Projection(const DesktopTargetIdentity& identity) {
    const ApplicationProcessIdentity process = identity.processIdentity();
    const std::optional<UIAutomationTarget::ExactWindow> window = identity.exactWindow();
    kind = window ? Kind::window : Kind::process;
    processIdentifier = process.processIdentifier;
    processStartIdentityDecimal = platform::text::describe(process.processStartIdentity);
    if (window)
        windowID = window->identity().windowID;
}

void DesktopTargetIdentity::Projection::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("kind", kind);
    object.encode("pid", processIdentifier);
    object.encode("process_start_identity_decimal", processStartIdentityDecimal);
    object.encodeIfPresent("window_id", windowID);
}

DesktopTargetIdentity::Projection DesktopTargetIdentity::Projection::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto kind = object.decode<Kind>("kind");
    const auto processIdentifier = object.decode<std::int32_t>("pid");
    auto decimal = object.decode<std::string>("process_start_identity_decimal");
    return Projection(kind, processIdentifier, std::move(decimal),
                      object.decodeIfPresent<std::int64_t>("window_id"));
}

} // namespace tovik::automation
