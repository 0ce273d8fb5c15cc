#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityCommandLayer/CommandLogText.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {

namespace {

// The element whose role is "AXApplication": the application element itself.
Locator defaultObservationLocator() {
    Locator locator;
    locator.matchAll = true;
    locator.criteria = {Criterion("AXRole", "AXApplication", JSONPathHintComponent::MatchType::exact)};
    locator.debugPathSearch = false;
    return locator;
}

std::string observedUserInfoText(const AXObservationRegistry::UserInfo& userInfo) {
    if (!userInfo) return "nil";
    std::vector<std::string> entries;
    for (const auto& [key, value] : *userInfo) entries.push_back("\"" + key + "\": " + value.description());
    return entries.empty() ? "[:]" : "[" + joinedTexts(entries, ", ") + "]";
}

} // namespace

AXResponse Ulmark::handleObserve(const ObserveCommand& command, const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("HandleObserve: App " + commandAppText(command.appIdentifier()) +
                ", Notifications: " + std::string(platform::rawValue(command.notificationName())) + ", Details: " +
                (command.includeElementDetails() ? commandNamesText(*command.includeElementDetails()) : "none"));
        const Locator locator = command.locator().value_or(defaultObservationLocator());
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), locator,
                                           command.maxDepthForSearch(), traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        const Element& element = std::get<LocatedCommandTarget>(located).element;
        logDebug("HandleObserve: Element to observe: " + element.briefDescription(ValueFormatOption::smart));
        return startObservation(element, command, makeObservationCallback());
    });
}

AXResponse Ulmark::handleObserve(const ObserveCommand& command) {
    return handleObserve(command, ulmkTraversalDefaults());
}

AXResponse Ulmark::startObservation(const Element& element, const ObserveCommand& command,
                                    ObservationCallback callback) {
    const std::string notification(caseName(command.notificationName()));
    std::optional<std::int32_t> pid = element.pid();
    if (!pid) pid = element.pid();
    std::variant<SubscriptionToken, AccessibilityError> outcome =
        AccessibilityError::observerSetupFailed("Observed accessibility element has no owning application PID");
    if (pid) outcome = observationRegistry_->subscribe(*pid, element, command.notificationName(), std::move(callback));
    if (const auto* token = std::get_if<SubscriptionToken>(&outcome)) {
        observationTokens_.insert(*token);
        const std::string message = "HandleObserve: Successfully started observing '" + notification + "' on " +
                                    element.briefDescription(ValueFormatOption::smart);
        logInfo(message);
        return AXResponse::successResponse(AnyCodable(AnyCodable::Map{{"message", AnyCodable(message)}}));
    }
    const auto& error = std::get<AccessibilityError>(outcome);
    const std::string message = "HandleObserve: Failed to add observer. Error: " + error.localizedDescription() +
                                " (Code: " + error.description() + ") Pid: " +
                                (pid ? std::to_string(*pid) : std::string("N/A")) + " Notification: " + notification;
    logError(message);
    return AXResponse::errorResponse(message, AXErrorCode::observationFailed);
}

Ulmark::ObservationCallback Ulmark::makeObservationCallback() {
    return [](std::int32_t, AXNotification notification, const platform::ax::ElementRef& element,
              const AXObservationRegistry::UserInfo& userInfo) {
        logInfo("AXObserver CALLBACK: Element: " + Element(element).briefDescription(ValueFormatOption::smart) +
                " Notification: " + std::string(platform::rawValue(notification)) +
                " UserInfo: " + observedUserInfoText(userInfo));
    };
}

} // namespace ulmark
