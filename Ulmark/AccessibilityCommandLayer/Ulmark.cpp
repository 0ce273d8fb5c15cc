#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/ElementSearch.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogOutputFormat.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogStore.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

const platform::log::Logger& ulmarkReleaseLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "Ulmark");
    return *logger;
}

// Made at program start: it logs from catches, where a first use's allocation would throw.
[[maybe_unused]] const platform::log::Logger& ulmarkReleaseLoggerMadeAtStart = ulmarkReleaseLogger();

} // namespace

Ulmark& Ulmark::shared() {
    // Reached from any thread until the process ends, so it is never destroyed.
    static auto* const runner = new Ulmark();
    return *runner;
}

Ulmark::Ulmark(std::shared_ptr<AXObservationRegistry> observationRegistry)
    : observationRegistry_(observationRegistry
                               ? std::move(observationRegistry)
                               : platform::MainActor::run([] { return AXObserverCenter::shared().shared_from_this(); })) {
    // Made now, so the destructor finds it without allocating.
    (void)ulmarkReleaseLogger();
}

Ulmark::~Ulmark() {
    if (observationTokens_.empty()) return;
    // A destructor must not throw: without the memory to hand the unsubscriptions over, they are
    // left, said in the log.
    try {
        platform::MainQueue::shared().async([registry = observationRegistry_, tokens = observationTokens_] {
            for (const SubscriptionToken& token : tokens) {
                try {
                    registry->unsubscribe(token);
                } catch (...) {
                    // A subscription the registry already dropped has nothing left to end.
                }
            }
        });
    } catch (...) {
        ulmarkReleaseLogger().error("An Ulmark instance could not end its observation subscriptions");
    }
}

std::vector<std::string> Ulmark::getLogs() {
    return GlobalAXLogger::shared().getLogsAsStrings(AXLogOutputFormat::text);
}

void Ulmark::clearLogs() {
    platform::MainActor::run([] {
        GlobalAXLogger::shared().clearEntries();
        logInfo("Log history cleared.");
    });
}

void Ulmark::stopObserving() {
    platform::MainActor::run([this] {
        const std::set<SubscriptionToken> tokens = std::exchange(observationTokens_, {});
        for (const SubscriptionToken& token : tokens) {
            try {
                observationRegistry_->unsubscribe(token);
            } catch (...) {
                logWarning("Failed to stop observation token " + token.id.uuidString() + ": " +
                           platform::localizedDescriptionOf(std::current_exception()));
            }
        }
    });
}

std::variant<Ulmark::LocatedCommandTarget, AXCommandTargetError>
Ulmark::locateCommandTarget(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid,
                            const Locator& locator, std::int64_t maxDepthForSearch,
                            const AXTraversalOptions& traversalOptions) {
    auto resolved = resolveApplicationTarget(appIdentifier, pid, nativeApplicationElement);
    if (auto* error = std::get_if<AXCommandTargetError>(&resolved)) return std::move(*error);
    auto& application = std::get<AXResolvedApplicationTarget>(resolved);
    const std::string description = application.target.description();
    auto found = findTargetElement(application.element, description, locator, maxDepthForSearch, traversalOptions);
    if (found.element) return LocatedCommandTarget{application.target, std::move(*found.element)};
    return AXCommandTargetError::elementNotFound(found.error ? *found.error
                                                             : "Element not found in " + description + ".");
}

std::variant<Element, AXCommandTargetError>
Ulmark::resolveObservationTarget(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid,
                                 const Locator& locator, std::int64_t maxDepth,
                                 const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&]() -> std::variant<Element, AXCommandTargetError> {
        auto located = locateCommandTarget(appIdentifier, pid, locator, maxDepth, traversalOptions);
        if (auto* error = std::get_if<AXCommandTargetError>(&located)) return std::move(*error);
        return std::get<LocatedCommandTarget>(std::move(located)).element;
    });
}

AXResponse Ulmark::targetFailureResponse(const AXCommandTargetError& error) {
    logError(error.message());
    return AXResponse::errorResponse(error.message(), error.responseCode());
}

} // namespace ulmark
