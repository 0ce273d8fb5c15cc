/*
 * Turns a command's two optional selectors into one application target, and that target into an
 * accessibility element. The constructor reports bad selectors by throwing;
 * resolveApplicationTarget catches that error and returns it as a value, the same way it reports a
 * lookup that finds nothing. The texts and response codes of the errors are also chosen here, case
 * by case.
 */
#include "Ulmark/AccessibilityCommandLayer/AXApplicationTarget.hpp"

#include <limits>

#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStepNavigation.hpp"

namespace ulmark {

namespace {
// Called from the constructor's initialiser list, so when it throws no target object comes into
// being.
AXApplicationTarget::Storage applicationTargetFromSelectors(const std::optional<std::string>& appIdentifier,
                                                            std::optional<std::int64_t> pid) {
    // Looks only at presence, before either value is checked: an empty identifier with pid 5 is a
    // conflict, not an empty identifier.
    if (appIdentifier && pid) throw AXCommandTargetError::conflictingSelectors(*appIdentifier, *pid);
    if (appIdentifier) {
        if (appIdentifier->empty()) throw AXCommandTargetError::emptyApplicationIdentifier();
        if (*appIdentifier == "focused") return AXApplicationTarget::Focused{};
        return AXApplicationTarget::Identifier{*appIdentifier};
    }
    if (!pid) return AXApplicationTarget::Focused{};
    // The range is tested on the 64-bit value, before the cast below narrows it; 2147483648 would
    // otherwise become a negative pid.
    if (*pid < 1 || *pid > std::numeric_limits<std::int32_t>::max())
        throw AXCommandTargetError::invalidProcessIdentifier(*pid);
    return AXApplicationTarget::Process{static_cast<std::int32_t>(*pid)};
}
} // namespace

AXApplicationTarget::AXApplicationTarget(const std::optional<std::string>& appIdentifier,
                                         std::optional<std::int64_t> pid)
    : storage_(applicationTargetFromSelectors(appIdentifier, pid)) {}

std::string AXApplicationTarget::description() const {
    // The last lambda builds a std::string explicitly so that it returns the same type as the
    // other two.
    return visit(platform::Overloaded{
        [](const Identifier& target) { return "application '" + target.identifier + "'"; },
        [](const Process& target) { return "process " + std::to_string(target.pid); },
        [](const Focused&) { return std::string("focused application"); },
    });
}

std::string AXCommandTargetError::message() const {
    // The two not-found cases carry a finished text from whoever raised them; the other cases
    // compose or fix theirs here.
    return visit(platform::Overloaded{
        [](const ConflictingSelectors& error) {
            return "Specify either application '" + error.application + "' or PID " + std::to_string(error.pid) +
                   ", not both.";
        },
        [](const InvalidProcessIdentifier& error) {
            return "PID must be between 1 and " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
                   "; received " + std::to_string(error.value) + ".";
        },
        [](const ApplicationNotFound& error) { return error.message; },
        [](const ElementNotFound& error) { return error.message; },
        [](const EmptyApplicationIdentifier&) { return std::string("Application identifier must not be empty."); },
    });
}

AXErrorCode AXCommandTargetError::responseCode() const {
    return visit(platform::Overloaded{
        [](const ConflictingSelectors&) { return AXErrorCode::invalidParameter; },
        [](const InvalidProcessIdentifier&) { return AXErrorCode::invalidParameter; },
        [](const ApplicationNotFound&) { return AXErrorCode::applicationNotFound; },
        [](const ElementNotFound&) { return AXErrorCode::elementNotFound; },
        [](const EmptyApplicationIdentifier&) { return AXErrorCode::invalidParameter; },
    });
}

// The focused case uses the same lookup as an identifier, passing the word "focused". A target
// made with the identifier factory from that word is not converted to Focused, but asks the lookup
// for the same word.
std::optional<Element> nativeApplicationElement(const AXApplicationTarget& for_) {
    return for_.visit(platform::Overloaded{
        [](const AXApplicationTarget::Identifier& target) { return getApplicationElement(target.identifier); },
        [](const AXApplicationTarget::Process& target) { return Element::application(target.pid); },
        [](const AXApplicationTarget::Focused&) { return getApplicationElement(std::string_view("focused")); },
    });
}

std::variant<AXResolvedApplicationTarget, AXCommandTargetError>
resolveApplicationTarget(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid,
                         const AXApplicationResolver& using_) {
    // Held in an optional because the target is built inside the try block but needed after it.
    std::optional<AXApplicationTarget> target;
    try {
        target.emplace(appIdentifier, pid);
    } catch (const AXCommandTargetError& error) {
        return error;
    }
    // The resolver runs outside the try block, so whatever it throws passes on to the caller.
    if (auto element = using_(*target)) return AXResolvedApplicationTarget{*target, std::move(*element)};
    return AXCommandTargetError::applicationNotFound("Could not resolve " + target->description() + ".");
}

} // namespace ulmark
