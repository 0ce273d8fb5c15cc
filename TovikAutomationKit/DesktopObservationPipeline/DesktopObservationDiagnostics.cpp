/*
 * Codes the diagnostics as JSON, where the completion time of a desktop mutation has two possible
 * keys. Encoding writes it as a number of seconds since the reference date; decoding prefers that
 * number and otherwise reads a date from the other key.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationDiagnostics.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {
// Read by `decode` only; `encode` does not write this key.
constexpr std::string_view kCompletedAtKey = "desktopMutationCompletedAt";
constexpr std::string_view kCompletedAtSecondsKey = "desktopMutationCompletedAtReferenceDateSeconds";
} // namespace

void DesktopObservationDiagnostics::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("warnings", warnings);
    object.encodeIfPresent("stateSnapshot", stateSnapshot);
    object.encodeIfPresent("target", target);
    if (desktopMutationCompletedAt)
        object.encode(kCompletedAtSecondsKey, desktopMutationCompletedAt->timeIntervalSinceReferenceDate());
    object.encodeIfPresent("desktopMutationPreservationAllowed", desktopMutationPreservationAllowed);
}

DesktopObservationDiagnostics DesktopObservationDiagnostics::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    std::optional<platform::Date> completedAt;
    // With both keys present the seconds win and the date is not looked at.
    if (const auto seconds = object.decodeIfPresent<double>(kCompletedAtSecondsKey))
        completedAt = platform::Date::fromReferenceDateSeconds(*seconds);
    else
        completedAt = object.decodeIfPresent<platform::Date>(kCompletedAtKey);
    // Missing warnings become an empty list. The values are positional and must follow the
    // declaration order of the members.
    return DesktopObservationDiagnostics{
        object.decodeIfPresent<std::vector<std::string>>("warnings").value_or(std::vector<std::string>{}),
        object.decodeIfPresent<DesktopStateSnapshotSummary>("stateSnapshot"),
        object.decodeIfPresent<DesktopObservationTargetDiagnostics>("target"), completedAt,
        object.decodeIfPresent<bool>("desktopMutationPreservationAllowed")};
}

} // namespace tovik::automation
