#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Ulmark/AccessibilityCommandLayer/AXApplicationTarget.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXCommand.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXCommandEnvelope.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXCommandTargetError.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXElementData.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXElementDescription.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObservationRegistry.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SubscriptionToken.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogLevel.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {

// The accessibility command runner: takes one typed command, finds its application and element,
// reads, describes, acts on, writes, extracts text from, collects or observes it, and answers
// one `AXResponse`. Handlers are synchronous and add no time-out of their own: element reads
// carry the element core's messaging time-outs, searches the traversal budget.
//
// Everything it does belongs to the main domain (`platform::MainActor`): every public operation
// enters it when called from elsewhere, as the accessibility log does. The observation tokens
// are only touched there.
class Ulmark {
public:
    // (element, action name); throws what the platform call refuses with.
    using ActionPerformer = std::function<void(const Element&, const std::string&)>;
    // (element, text) written as the element's "AXValue"; throws what the write refuses with.
    using ValueSetter = std::function<void(const Element&, const std::string&)>;
    using SupportedActionsProvider = std::function<std::optional<std::vector<std::string>>(const Element&)>;
    // The hit test: (screen point, process id) to the element there.
    using ElementAtPointResolver = std::function<std::optional<Element>(platform::Point, std::int32_t)>;

    // The process's runner over the shared observer centre; made on first use, never destroyed.
    static Ulmark& shared();

    // A runner of its own over `observationRegistry` (the shared observer centre when none).
    explicit Ulmark(std::shared_ptr<AXObservationRegistry> observationRegistry = nullptr);
    Ulmark(const Ulmark&) = delete;
    Ulmark& operator=(const Ulmark&) = delete;
    // Schedules one main-queue job, not awaited, that unsubscribes the tokens still held and
    // ignores every failure.
    ~Ulmark();

    // ---- Runner
    // The accessibility log's kept entries as text, oldest first, with what was just logged.
    std::vector<std::string> getLogs();
    // Empties the log, then logs "Log history cleared.".
    void clearLogs();
    // Ends every subscription the observe command started; a failure is logged and the token
    // dropped all the same.
    void stopObserving();
    // The element an observe command watches: the application the selectors name, searched for
    // the locator. Logs nothing.
    std::variant<Element, AXCommandTargetError> resolveObservationTarget(const std::optional<std::string>& appIdentifier,
                                                                         std::optional<std::int64_t> pid,
                                                                         const Locator& locator, std::int64_t maxDepth,
                                                                         const AXTraversalOptions& traversalOptions);

    // ---- Routing: two log lines frame every command; the handler's answer is returned as is.
    // The process-wide traversal defaults are read once per command.
    AXResponse runCommand(const AXCommandEnvelope& command);
    AXResponse runCommand(const AXCommandEnvelope& command, const AXTraversalOptions& traversalOptions);

    // ---- Query, attributes, describe. The forms without options read the process-wide
    // traversal defaults once.
    // `maxDepth` absent searches to depth 10.
    AXResponse handleQuery(const QueryCommand& command, std::optional<std::int64_t> maxDepth,
                           const AXTraversalOptions& traversalOptions);
    AXResponse handleQuery(const QueryCommand& command, std::optional<std::int64_t> maxDepth);
    AXResponse handleGetAttributes(const GetAttributesCommand& command, const AXTraversalOptions& traversalOptions);
    AXResponse handleGetAttributes(const GetAttributesCommand& command);
    AXResponse handleDescribeElement(const DescribeElementCommand& command,
                                     const AXTraversalOptions& traversalOptions);
    AXResponse handleDescribeElement(const DescribeElementCommand& command);
    // The full record of one element: the named attributes, every attribute name, its text to
    // depth 3, its children's briefs when asked, its descriptions and its path.
    AXElementData buildQueryResponse(const Element& element, const std::vector<std::string>& attributesToFetch,
                                     bool includeChildrenBrief);

    // ---- Action, focused value, text
    AXResponse handlePerformAction(const PerformActionCommand& command, const AXTraversalOptions& traversalOptions);
    AXResponse handlePerformAction(const PerformActionCommand& command);
    AXResponse handleSetFocusedValue(const SetFocusedValueCommand& command,
                                     const AXTraversalOptions& traversalOptions);
    AXResponse handleSetFocusedValue(const SetFocusedValueCommand& command);
    AXResponse handleExtractText(const ExtractTextCommand& command, const AXTraversalOptions& traversalOptions);
    AXResponse handleExtractText(const ExtractTextCommand& command);
    // "AXSetValue" writes a text value (and refuses any other); every other name is performed.
    AXResponse executeResolvedAction(const PerformActionCommand& command, const Element& on,
                                     const ActionPerformer& performer = defaultPerformer,
                                     const ValueSetter& valueSetter = defaultValueSetter,
                                     const SupportedActionsProvider& supportedActions = defaultSupportedActions);
    AXResponse executeAction(const std::string& action, const Element& on, const std::optional<AnyCodable>& value,
                             const ActionPerformer& performer = defaultPerformer,
                             const SupportedActionsProvider& supportedActions = defaultSupportedActions);
    AXResponse executeSetValue(const std::string& value, const Element& on, const ValueSetter& setter);

    static void defaultPerformer(const Element& element, const std::string& action);
    static void defaultValueSetter(const Element& element, const std::string& text);
    static std::optional<std::vector<std::string>> defaultSupportedActions(const Element& element);

    // ---- Focused element, element at point
    AXResponse handleGetFocusedElement(const GetFocusedElementCommand& command);
    AXResponse handleGetElementAtPoint(const GetElementAtPointCommand& command);
    AXResponse executeGetElementAtPoint(const GetElementAtPointCommand& command,
                                        const AXApplicationResolver& applicationResolver,
                                        const ElementAtPointResolver& elementResolver);

    // ---- Collect all: no time or count limit; `maxDepth` alone bounds the walk.
    AXResponse handleCollectAll(const CollectAllCommand& command, const AXTraversalOptions& traversalOptions);

    // ---- Observe: the subscription's token stays here until `stopObserving()`.
    AXResponse handleObserve(const ObserveCommand& command, const AXTraversalOptions& traversalOptions);
    AXResponse handleObserve(const ObserveCommand& command);

    // ---- Batch: every sub-command runs, in order; one answer for all.
    AXResponse handleBatchCommands(const AXBatchCommand& command, const AXTraversalOptions& traversalOptions);
    AXResponse handleBatchCommands(const AXBatchCommand& command);

private:
    // What one walk of the collect-all command needs from it.
    struct CollectionContext {
        std::int64_t maxDepth;
        std::optional<std::map<std::string, std::string>> filterCriteria;
        std::vector<std::string> attributesToFetch;
    };
    // The element a command's selectors and locator name, with the target for its texts.
    struct LocatedCommandTarget {
        AXApplicationTarget target;
        Element element;
    };
    using ObservationCallback = AXObservationRegistry::NotificationHandler;

    std::variant<LocatedCommandTarget, AXCommandTargetError>
    locateCommandTarget(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid,
                        const Locator& locator, std::int64_t maxDepthForSearch,
                        const AXTraversalOptions& traversalOptions);
    // Logs the message at error level and answers it with the error's code.
    static AXResponse targetFailureResponse(const AXCommandTargetError& error);

    std::map<std::string, AXValueWrapper> fetchInstanceElementAttributes(const Element& element,
                                                                         const std::vector<std::string>& attributeNames);
    AXElementDescription describeElementTree(const Element& element, std::int64_t depth, bool includeIgnored,
                                             std::int64_t currentDepth);
    static void logQuery(AXLogLevel level, const std::vector<std::string>& messages);
    // The element's readable path to the top, one entry per " -> " segment.
    static std::vector<std::string> pathSegments(const Element& element);

    AXResponse actionFailureResponse(const std::string& action, const Element& element,
                                     const AccessibilitySystemError& error,
                                     const SupportedActionsProvider& supportedActions);
    bool ensureFocusCapability(const Element& for_);
    void setFocus(const Element& on);

    static std::optional<Element> defaultElementAtPoint(platform::Point point, std::int32_t pid);
    AXElementData elementData(const Element& from);
    static AXResponse noElementResponse(const GetElementAtPointCommand& command, const AXApplicationTarget& target);

    std::vector<AXElementData> collectElementData(const Element& from, const CollectionContext& context);

    AXResponse startObservation(const Element& element, const ObserveCommand& command, ObservationCallback callback);
    static ObservationCallback makeObservationCallback();

    std::optional<AXResponse> processQueryAndActionCommands(const AXCommand& command,
                                                            const AXTraversalOptions& traversalOptions);
    std::optional<AXResponse> processFocusAndPointCommands(const AXCommand& command,
                                                           const AXTraversalOptions& traversalOptions);
    AXResponse processBatchSpecificCommands(const AXCommand& command, const AXTraversalOptions& traversalOptions);

    std::optional<AXResponse> execute(const AXCommandEnvelope& commandEnvelope,
                                      const AXTraversalOptions& traversalOptions);
    std::optional<AXResponse> executeInteractionCommands(const AXCommand& command,
                                                         const AXTraversalOptions& traversalOptions);
    std::optional<AXResponse> executeObserverCommands(const AXCommand& command,
                                                      const AXTraversalOptions& traversalOptions);

    std::shared_ptr<AXObservationRegistry> observationRegistry_;
    std::set<SubscriptionToken> observationTokens_;
};

} // namespace ulmark
