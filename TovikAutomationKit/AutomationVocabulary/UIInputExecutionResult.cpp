/*
 * Builds input execution results and converts them, and the smaller Action report, to and from
 * JSON. Both constructors of the full result end in the one that takes an outcome; the shorter one
 * supplies the default outcome, and decoding uses the same default when the JSON has none. An
 * Action has no such default.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

UIInputExecutionResult::Action::Action(DesktopActionOutcome outcome, std::optional<std::string> actionName,
                                       std::optional<platform::Point> anchorPoint,
                                       std::optional<std::string> elementRole,
                                       std::optional<FocusedElementIdentity> focusedElement,
                                       std::optional<ElementValueVerification> valueVerification)
    : outcome_(std::move(outcome)), actionName_(std::move(actionName)), anchorPoint_(anchorPoint),
      elementRole_(std::move(elementRole)), focusedElement_(std::move(focusedElement)),
      valueVerification_(std::move(valueVerification)) {}

// The keys are the member names without the trailing underscore, and decode must use the same
// ones. The focused element and the value verification have no counterpart in the full result, so
// only an Action's JSON carries them.
void UIInputExecutionResult::Action::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("outcome", outcome_);
    object.encodeIfPresent("actionName", actionName_);
    object.encodeIfPresent("anchorPoint", anchorPoint_);
    object.encodeIfPresent("elementRole", elementRole_);
    object.encodeIfPresent("focusedElement", focusedElement_);
    object.encodeIfPresent("valueVerification", valueVerification_);
}

UIInputExecutionResult::Action
UIInputExecutionResult::Action::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto outcome = object.decode<DesktopActionOutcome>("outcome");
    auto actionName = object.decodeIfPresent<std::string>("actionName");
    // Const because the point is passed on by copy. The neighbouring locals are left non-const,
    // since std::move on a const object would quietly copy it.
    const auto anchorPoint = object.decodeIfPresent<platform::Point>("anchorPoint");
    auto elementRole = object.decodeIfPresent<std::string>("elementRole");
    auto focusedElement = object.decodeIfPresent<FocusedElementIdentity>("focusedElement");
    auto valueVerification = object.decodeIfPresent<ElementValueVerification>("valueVerification");
    return Action(std::move(outcome), std::move(actionName), anchorPoint, std::move(elementRole),
                  std::move(focusedElement), std::move(valueVerification));
}

// The one source of the fallback outcome, so a result built without an outcome and one decoded
// without it start from the same value.
DesktopActionOutcome UIInputExecutionResult::defaultOutcome() {
    // The route is local whatever path the result carries, since nothing about the result is
    // passed in.
    return DesktopActionOutcome::indeterminate(DesktopActionOutcome::Route::local, std::nullopt,
                                               DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                               std::nullopt);
}

// Stores the arguments as given, without checking them against each other. Bundle identifier,
// element role and action name are three neighbouring parameters of one type, so a call that swaps
// them still compiles.
UIInputExecutionResult::UIInputExecutionResult(DesktopActionOutcome givenOutcome, UIInputVerb givenVerb,
                                               UIInputStrategy givenStrategy, UIInputExecutionPath givenPath,
                                               std::optional<UIInputFallbackReason> givenFallbackReason,
                                               std::optional<std::string> givenBundleIdentifier,
                                               std::optional<std::string> givenElementRole,
                                               std::optional<std::string> givenActionName,
                                               std::optional<platform::Point> givenAnchorPoint,
                                               double givenDuration)
    : outcome(std::move(givenOutcome)), verb(givenVerb), strategy(givenStrategy), path(givenPath),
      fallbackReason(givenFallbackReason), bundleIdentifier(std::move(givenBundleIdentifier)),
      elementRole(std::move(givenElementRole)), actionName(std::move(givenActionName)),
      anchorPoint(givenAnchorPoint), duration(givenDuration) {}

// Delegates so that the members are initialized in one place; a new member needs handling only in
// the other constructor's initializer list, plus a parameter here if callers are to set it.
UIInputExecutionResult::UIInputExecutionResult(UIInputVerb givenVerb, UIInputStrategy givenStrategy,
                                               UIInputExecutionPath givenPath,
                                               std::optional<UIInputFallbackReason> givenFallbackReason,
                                               std::optional<std::string> givenBundleIdentifier,
                                               std::optional<std::string> givenElementRole,
                                               std::optional<std::string> givenActionName,
                                               std::optional<platform::Point> givenAnchorPoint,
                                               double givenDuration)
    : UIInputExecutionResult(defaultOutcome(), givenVerb, givenStrategy, givenPath, givenFallbackReason,
                             std::move(givenBundleIdentifier), std::move(givenElementRole),
                             std::move(givenActionName), givenAnchorPoint, givenDuration) {}

void UIInputExecutionResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // Written even when it equals the default outcome, so output from here does not depend on the
    // fallback in decode.
    object.encode("outcome", outcome);
    object.encode("verb", verb);
    object.encode("strategy", strategy);
    object.encode("path", path);
    object.encodeIfPresent("fallbackReason", fallbackReason);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("elementRole", elementRole);
    object.encodeIfPresent("actionName", actionName);
    object.encodeIfPresent("anchorPoint", anchorPoint);
    object.encode("duration", duration);
}

UIInputExecutionResult UIInputExecutionResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The default is built on each call, even when the JSON has an outcome, because value_or
    // evaluates its argument first. An object with just verb, strategy, path and duration is
    // therefore enough to decode.
    auto decodedOutcome = object.decodeIfPresent<DesktopActionOutcome>("outcome").value_or(defaultOutcome());
    // Members are read into locals one statement at a time, which fixes the order: if verb and
    // duration are both missing, verb is the one met first. Decoding inside the constructor call
    // below would lose that, as the order in which parenthesized arguments are evaluated is
    // unspecified.
    const auto decodedVerb = object.decode<UIInputVerb>("verb");
    const auto decodedStrategy = object.decode<UIInputStrategy>("strategy");
    const auto decodedPath = object.decode<UIInputExecutionPath>("path");
    const auto decodedFallbackReason = object.decodeIfPresent<UIInputFallbackReason>("fallbackReason");
    auto decodedBundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    auto decodedElementRole = object.decodeIfPresent<std::string>("elementRole");
    auto decodedActionName = object.decodeIfPresent<std::string>("actionName");
    const auto decodedAnchorPoint = object.decodeIfPresent<platform::Point>("anchorPoint");
    const auto decodedDuration = object.decode<double>("duration");
    // Passes the outcome explicitly, so a decoded one is kept; leaving it out would still compile,
    // choose the shorter constructor and replace it with the default.
    return UIInputExecutionResult(std::move(decodedOutcome), decodedVerb, decodedStrategy, decodedPath,
                                  decodedFallbackReason, std::move(decodedBundleIdentifier),
                                  std::move(decodedElementRole), std::move(decodedActionName),
                                  decodedAnchorPoint, decodedDuration);
}

} // namespace tovik::automation
