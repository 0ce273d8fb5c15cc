/*
 * Answers outcome-returning requests to click, type, set a value or perform an action by throwing
 * TovikError::notImplemented with the method's name. The bodies read no argument and touch no
 * member, so a call ends before any input is sent or any snapshot is looked up. Overloads of one
 * name differ in their trailing parameters, which state how the target is pinned, and they all
 * throw the same text.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// The form with no pinned target. The parameters stay unnamed because the body reads none of them.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(const ClickTarget&, ClickType,
                                                                 const std::optional<std::string>&) {
    throw TovikError::notImplemented("clickWithOutcome");
}

// Chosen by a trailing std::int32_t. The text thrown matches the other click overloads, so the
// message alone does not tell a caller which one was reached.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(const ClickTarget&, ClickType,
                                                                 const std::optional<std::string>&,
                                                                 std::int32_t) {
    throw TovikError::notImplemented("clickWithOutcome");
}

UIAutomationActionResult<> UIAutomationService::clickWithOutcome(const ClickTarget&, ClickType,
                                                                 const std::optional<std::string>&,
                                                                 const ApplicationProcessIdentity&) {
    throw TovikError::notImplemented("clickWithOutcome");
}

// Takes a window identity together with a rectangle, so a caller must supply both to select this
// overload.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(const ClickTarget&, ClickType,
                                                                 const std::optional<std::string>&,
                                                                 const WindowMutationIdentity&,
                                                                 platform::Rect) {
    throw TovikError::notImplemented("clickWithOutcome");
}

// Returns no payload type of its own, unlike the typeActionsWithOutcome family, whose result
// carries a TypeResult.
UIAutomationActionResult<> UIAutomationService::typeWithOutcome(const std::string&,
                                                                const std::optional<std::string>&, bool,
                                                                std::int64_t,
                                                                const std::optional<std::string>&) {
    throw TovikError::notImplemented("typeWithOutcome");
}

// The throw comes before the action list is looked at, so an empty list fails just as a full one
// does.
UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsWithOutcome(const std::vector<TypeAction>&, const TypingCadence&,
                                            const std::optional<std::string>&) {
    throw TovikError::notImplemented("typeActionsWithOutcome");
}

UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsWithOutcome(const std::vector<TypeAction>&, const TypingCadence&,
                                            const std::optional<std::string>&, std::int32_t) {
    throw TovikError::notImplemented("typeActionsWithOutcome");
}

// ApplicationProcessIdentity is a type distinct from the plain std::int32_t of the overload above,
// so the argument's type decides between the two.
UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsWithOutcome(const std::vector<TypeAction>&, const TypingCadence&,
                                            const std::optional<std::string>&,
                                            const ApplicationProcessIdentity&) {
    throw TovikError::notImplemented("typeActionsWithOutcome");
}

UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsWithOutcome(const std::vector<TypeAction>&, const TypingCadence&,
                                            const std::optional<std::string>&, const WindowMutationIdentity&,
                                            platform::Rect) {
    throw TovikError::notImplemented("typeActionsWithOutcome");
}

// The one typing overload that takes an ExactWindowKeyboardTarget, a single argument where the
// overload above takes an identity and a rectangle.
UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsWithOutcome(const std::vector<TypeAction>&, const TypingCadence&,
                                            const std::optional<std::string>&,
                                            const ExactWindowKeyboardTarget&) {
    throw TovikError::notImplemented("typeActionsWithOutcome");
}

UIAutomationActionResult<> UIAutomationService::scrollWithOutcome(const ScrollRequest&) {
    throw TovikError::notImplemented("scrollWithOutcome");
}

// Callers get an exception here and not a result holding a refused outcome, so checking the
// returned outcome is not enough.
UIAutomationActionResult<ElementActionResult>
UIAutomationService::setValueWithOutcome(const std::string&, const UIElementValue&,
                                         const std::optional<std::string>&) {
    throw TovikError::notImplemented("setValueWithOutcome");
}

// Both leading arguments are plain strings, so the compiler will not notice if a caller swaps
// them.
UIAutomationActionResult<ElementActionResult>
UIAutomationService::performActionWithOutcome(const std::string&, const std::string&,
                                              const std::optional<std::string>&) {
    throw TovikError::notImplemented("performActionWithOutcome");
}

} // namespace tovik::automation
