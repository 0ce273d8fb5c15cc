/*
 * Converts a scope to and from its one-key JSON object and extracts the process it pins. Encoding
 * and decoding must agree on the three case names, since the name alone selects the variant when a
 * stored scope is read back.
 */
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"

#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

std::optional<ApplicationProcessIdentity> DesktopOperationScope::processIdentity() const {
    return visit(platform::Overloaded{
        [](const Global&) -> std::optional<ApplicationProcessIdentity> { return std::nullopt; },
        [](const Process& scope) -> std::optional<ApplicationProcessIdentity> { return scope.identity; },
        [](const Window& scope) -> std::optional<ApplicationProcessIdentity> {
            return scope.identity.processIdentity();
        },
    });
}

void DesktopOperationScope::encode(platform::json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Global&) { platform::json::encodeCase(encoder, "global"); },
        [&](const Process& scope) { platform::json::encodeCase(encoder, "process", scope.identity); },
        [&](const Window& scope) { platform::json::encodeCase(encoder, "window", scope.identity); },
    });
}

DesktopOperationScope DesktopOperationScope::decode(const platform::json::Decoder& decoder) {
    // The reader throws unless exactly one of these names is present, and ignores keys it does not
    // know. The final return therefore needs no check: once process and window are ruled out, only
    // global remains.
    const platform::json::CaseReader reader(decoder, {"global", "process", "window"}, typeName);
    if (reader.caseName() == "process") return process(reader.payload<ApplicationProcessIdentity>());
    if (reader.caseName() == "window") return window(reader.payload<WindowMutationIdentity>());
    return global();
}

} // namespace tovik::automation
