#include <cstdint>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceSupport.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/MouseLocationUtilities.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooser.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTracking.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

// The examination bound of every live tree walk of the automation library.
constexpr std::int64_t kClickLiveSearchLimit = 4000;

// Whether the application has ended comes from the process seam, never from the application.
std::shared_ptr<platform::workspace::RunningApplication> clickRunningApplication(std::int32_t pid) {
    if (platform::process::backend()->presence(pid) == false)
        return nullptr;
    return platform::workspace::backend()->runningApplication(pid);
}

// The bundle identifier the application gives of itself, through one bounded metadata read off
// the calling thread, which may hold the main actor; nothing when it does not answer in time.
std::optional<std::string> clickAnsweredBundleIdentifier(std::int32_t pid) {
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid);
    return metadata ? metadata->bundleIdentifier : std::nullopt;
}

std::optional<std::string> clickAttribute(const DetectedElement& element, const char* key) {
    const auto found = element.attributes.find(key);
    if (found == element.attributes.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> clickLowercased(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return platform::text::lowercased(*text);
}

// A window id the window server takes: 1 to 4294967295.
bool clickWindowIDInRange(std::int64_t windowID) {
    return windowID >= 1 && platform::narrow<std::uint32_t>(windowID).has_value();
}

// The roles of the controls a click presses, which no focus aid clicks beside.
bool clickControlRole(const std::optional<std::string>& role) {
    static const std::set<std::string> kControlRoles{"AXButton",      "AXCheckBox",    "AXRadioButton",
                                                     "AXLink",        "AXMenuButton",  "AXPopUpButton",
                                                     "AXMenuItem",    "AXMenuBarItem", "AXDisclosureTriangle",
                                                     "AXIncrementor", "AXSwitch"};
    return role && kControlRoles.contains(*role);
}

bool clickDetectedControl(const DetectedElement& element) {
    switch (element.type) {
    case ElementType::button:
    case ElementType::link:
    case ElementType::checkbox:
    case ElementType::radioButton:
    case ElementType::menuItem:
        return true;
    case ElementType::textField:
    case ElementType::image:
    case ElementType::group:
    case ElementType::slider:
    case ElementType::menu:
    case ElementType::other:
    case ElementType::staticText:
    case ElementType::window:
    case ElementType::dialog:
        break;
    }
    return clickControlRole(clickAttribute(element, "role"));
}

platform::Point clickCentre(const platform::Rect& rect) {
    return platform::Point{rect.midX(), rect.midY()};
}

// How well an element's texts answer a query (trimmed and lower-cased): ranks the elements equal
// to it.
std::int64_t clickQueryScore(const DetectedElement& element, const std::string& normalized) {
    const auto contains = [&](const std::optional<std::string>& text) {
        return text && platform::text::canonicallyContains(*text, normalized);
    };
    const auto equals = [&](const std::optional<std::string>& text) {
        return text && platform::text::canonicallyEquals(*text, normalized);
    };
    const auto label = clickLowercased(element.label);
    const auto value = clickLowercased(element.value);
    const auto identifier = clickLowercased(clickAttribute(element, "identifier"));
    const auto title = clickLowercased(clickAttribute(element, "title"));
    const auto description = clickLowercased(clickAttribute(element, "description"));
    std::int64_t score = 0;
    score += equals(identifier) ? 400 : 0;
    score += equals(label) ? 350 : 0;
    score += equals(title) ? 300 : 0;
    score += equals(value) ? 200 : 0;
    score += contains(identifier) ? 200 : 0;
    score += contains(label) ? 160 : 0;
    score += contains(title) ? 120 : 0;
    score += contains(value) ? 80 : 0;
    score += contains(description) ? 50 : 0;
    score += platform::text::lowercased(platform::rawValue(element.type)) == normalized ? 40 : 0;
    score += element.type == ElementType::button ? 20 : 0;
    return score;
}

// Where a point the snapshot `recordedIn` recorded lies now that its window may have moved; a
// window gone, owned by another process or resized since refuses the click before anything is
// sent.
platform::Point clickAdjustedPoint(platform::Point point, const std::optional<std::string>& recordedIn,
                                   SnapshotManagerProtocol& snapshots) {
    try {
        return WindowMovementTracking::adjustPoint(point, recordedIn, snapshots);
    } catch (const TovikError& error) {
        if (const auto* stale = error.as<TovikError::SnapshotStale>())
            throw clickStaleSnapshotRefusal(stale->text);
        throw;
    }
}

void enforceClickRootPolicy(const DetectedElement& element, const ElementDetectionResult& detectionResult,
                            std::optional<std::int32_t> targetProcessIdentifier) {
    if (!targetProcessIdentifier)
        return;
    const auto& context = detectionResult.metadata.windowContext;
    const bool namesWindow = context && context->windowID;
    const bool menuBar = DetectedElementRootPolicy::requiresApplicationRoot(element);
    if (menuBar && namesWindow)
        throw clickRequestRefusal(kClickMenuPinnedToWindow);
    if (!menuBar && !namesWindow)
        throw clickStaleSnapshotRefusal(kClickElementGone);
}

} // namespace

std::optional<ClickService::ClickLane>
ClickService::clickLane(const ClickTarget& target, const std::optional<std::string>& snapshotId,
                        const UIAutomationTarget& automationTarget) const {
    if (const auto identity = automationTarget.processIdentity())
        return ClickLane{identity->processIdentifier, identity->processStartIdentity};
    if (const auto pid = automationTarget.processIdentifier())
        return ClickLane{*pid, std::nullopt};
    if (snapshotId) {
        std::optional<ElementDetectionResult> result;
        try {
            result = snapshotManager_->getDetectionResult(*snapshotId);
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            // An unreadable snapshot fails the click where it is read for its element.
        }
        if (result && result->metadata.windowContext && result->metadata.windowContext->applicationProcessId)
            return ClickLane{*result->metadata.windowContext->applicationProcessId,
                             result->metadata.windowContext->applicationProcessStartIdentity};
    }
    const auto application = target.is<ClickTarget::Query>() && !snapshotId
                                 ? MouseLocationUtilities::findApplicationAtMouseLocation()
                                 : platform::workspace::backend()->frontmostApplication();
    if (!application)
        return std::nullopt;
    return ClickLane{application->processIdentifier(), std::nullopt};
}

ElementDetectionResult ClickService::requiredDetectionResult(const std::string& snapshotId) const {
    auto result = snapshotManager_->getDetectionResult(snapshotId);
    if (!result)
        throw clickStaleSnapshotRefusal(kClickElementGone);
    return std::move(*result);
}

std::optional<DetectedElement> ClickService::resolveTargetElement(const std::string& query,
                                                                  const ElementDetectionResult& in) {
    return chooseScoredDetectedElement(query, in, {"identifier", "title", "description", "role"}, clickQueryScore);
}

std::optional<ulmark::Element> ClickService::searchElement(const ulmark::Element& in,
                                                           const std::string& matching) {
    return chooseInTree(
        in, [](const ulmark::Element& element) { return element.children(false); }, matching,
        [](const ulmark::Element& element) {
            std::vector<std::string> texts;
            for (auto text : {element.title(), element.label(), element.stringValue(), element.roleDescription()})
                if (text)
                    texts.push_back(*std::move(text));
            return texts;
        });
}

void ClickService::walkTree(const ulmark::Element& root, const TreeChildren& children,
                            const std::function<bool(const ulmark::Element&)>& stopsAt) {
    // Iterative and bounded: a child list naming an ancestor would otherwise recurse forever, and
    // a huge tree would hold the main domain. Pre-order, as a depth-first walk meets them.
    std::vector<ulmark::Element> pending{root};
    std::unordered_set<ulmark::Element> visited;
    std::int64_t examined = 0;
    while (!pending.empty()) {
        ulmark::Element element = std::move(pending.back());
        pending.pop_back();
        if (!visited.insert(element).second)
            continue;
        if (examined == kClickLiveSearchLimit)
            return;
        ++examined;
        if (stopsAt(element))
            return;
        const auto below = children(element);
        if (!below)
            continue;
        for (auto child = below->rbegin(); child != below->rend(); ++child)
            pending.push_back(*child);
    }
}

std::optional<ulmark::Element>
ClickService::chooseInTree(const ulmark::Element& root, const TreeChildren& children, const std::string& query,
                           const std::function<std::vector<std::string>(const ulmark::Element&)>& textsOf) {
    // Every name holds the empty query and many a space, so a blank one would act on whatever
    // the walk meets first.
    if (platform::text::trimmingWhitespacesAndNewlines(query).empty())
        return std::nullopt;
    // Every element is read before one is chosen: an equal one met late outranks one met early
    // that only begins with the query.
    std::vector<ulmark::Element> elements;
    std::vector<std::vector<std::string>> texts;
    walkTree(root, children, [&](const ulmark::Element& element) {
        auto own = textsOf(element);
        if (!own.empty()) {
            elements.push_back(element);
            texts.push_back(std::move(own));
        }
        return false;
    });
    const auto chosen = ElementQueryChooser::choose(query, texts);
    if (!chosen)
        return std::nullopt;
    return elements[*chosen];
}

std::optional<ulmark::Element>
ClickService::findElementByQuery(const std::string& query,
                                 std::optional<std::int32_t> targetProcessIdentifier) {
    if (platform::text::trimmingWhitespacesAndNewlines(query).empty())
        return std::nullopt;
    const auto application = targetProcessIdentifier
                                 ? clickRunningApplication(*targetProcessIdentifier)
                                 : MouseLocationUtilities::findApplicationAtMouseLocation();
    if (!application)
        return std::nullopt;
    const auto root = ulmark::Element::application(*application);
    if (!root)
        return std::nullopt;
    return searchElement(*root, query);
}

std::optional<AutomationElement>
ClickService::resolveLiveQueryElement(const std::string& query, const std::optional<std::string>& snapshotId,
                                      const std::optional<ElementDetectionResult>& detectionResult,
                                      std::optional<std::int32_t> targetProcessIdentifier) const {
    if (!snapshotId) {
        auto element = findElementByQuery(query, targetProcessIdentifier);
        if (!element)
            return std::nullopt;
        return AutomationElement(std::move(*element));
    }
    if (!detectionResult)
        return std::nullopt;
    const auto& context = detectionResult->metadata.windowContext;
    if (!context || !context->windowID)
        return std::nullopt;
    return automationElementResolver_->resolve(query, context, targetProcessIdentifier, false);
}

DetectedElement ClickService::adjustedDetectedElement(const DetectedElement& element,
                                                      const std::string& snapshotId) const {
    const auto centre = clickCentre(element.bounds);
    const auto adjusted = clickAdjustedPoint(centre, snapshotId, *snapshotManager_);
    if (adjusted == centre)
        return element;
    DetectedElement moved = element;
    moved.bounds = element.bounds.offsetBy(adjusted.x - centre.x, adjusted.y - centre.y);
    return moved;
}

std::optional<AutomationElement>
ClickService::resolveAdjustedLiveElement(const DetectedElement& adjusted, const ElementDetectionResult& detectionResult,
                                         std::optional<std::int32_t> targetProcessIdentifier) const {
    // Whether or not the snapshot names its window, only a live element that shows the snapshot's
    // element's identity is chosen for it, and a twin by its place too (`amongSnapshot`).
    return automationElementResolver_->resolve(adjusted, detectionResult.metadata.windowContext,
                                               targetProcessIdentifier);
}

std::optional<ClickService::ClickElementSearch>
ClickService::clickElementSearch(const ClickTarget& target, const std::optional<std::string>& snapshotId,
                                 std::optional<std::int32_t> targetProcessIdentifier) const {
    if (target.is<ClickTarget::Coordinates>())
        return std::nullopt;
    // A snapshot's element, moved with its window since the capture, is found again live by it.
    const auto byDetected = [&](const DetectedElement& element, ElementDetectionResult result) {
        enforceClickRootPolicy(element, result, targetProcessIdentifier);
        ClickElementSearch search;
        search.detected = AutomationElementResolver::amongSnapshot(adjustedDetectedElement(element, *snapshotId),
                                                                   result.elements);
        search.snapshotId = snapshotId;
        search.result = std::move(result);
        return search;
    };
    if (const auto* id = target.as<ClickTarget::ElementId>()) {
        if (!snapshotId)
            return std::nullopt;
        auto result = requiredDetectionResult(*snapshotId);
        const auto element = result.elements.findById(id->value);
        if (!element)
            throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
        if (element->isOCRSemanticEvidence())
            throw clickRequestRefusal(kClickOCRRefusal);
        return byDetected(*element, std::move(result));
    }
    const auto& query = target.as<ClickTarget::Query>()->value;
    ClickElementSearch live;
    live.query = query;
    live.snapshotId = snapshotId;
    if (!snapshotId)
        return live;
    auto result = requiredDetectionResult(*snapshotId);
    if (const auto element = resolveTargetElement(query, result))
        return byDetected(*element, std::move(result));
    live.result = std::move(result);
    return live;
}

std::optional<AutomationElement>
ClickService::resolveClickElement(const ClickElementSearch& search,
                                  std::optional<std::int32_t> targetProcessIdentifier) const {
    if (!search.detected)
        return resolveLiveQueryElement(search.query, search.snapshotId, search.result, targetProcessIdentifier);
    auto live = resolveAdjustedLiveElement(*search.detected, *search.result, targetProcessIdentifier);
    if (!live)
        throw clickElementReplacedRefusal(
            *search.detected,
            automationElementResolver_->occupant(*search.detected, search.result->metadata.windowContext,
                                                 targetProcessIdentifier));
    return live;
}

std::optional<platform::ax::ElementRef>
ClickService::liveClickElement(const ClickTarget& target, const ClickElementSearch& search,
                               const UIAutomationTarget& automationTarget) const {
    const auto pid = automationTarget.processIdentifier();
    return readOnClickLane(
        target, search.snapshotId, automationTarget,
        [search, pid](const ClickService& service) -> std::optional<platform::ax::ElementRef> {
            const auto live = service.resolveClickElement(search, pid);
            if (!live)
                return std::nullopt;
            return live->element().underlyingElement;
        });
}

DesktopActionOutcome ClickService::clickElementById(const std::string& id, ClickType clickType,
                                                    const std::optional<std::string>& snapshotId,
                                                    const SyntheticClickDestination& destination) const {
    if (!snapshotId)
        throw clickElementNotFoundRefusal(id);
    const auto result = requiredDetectionResult(*snapshotId);
    const auto element = result.elements.findById(id);
    if (!element)
        throw clickElementNotFoundRefusal(id);
    if (element->isOCRSemanticEvidence())
        throw clickRequestRefusal(kClickOCRRefusal);
    // The recorded point is clicked only while it holds the live element the snapshot named,
    // found first by its identity: none refuses the click before anything is sent.
    const auto& automationTarget = destination.captureReceipt.target;
    const auto target = ClickTarget::elementId(id);
    const auto search = clickElementSearch(target, snapshotId, automationTarget.processIdentifier());
    const auto live = liveClickElement(target, *search, automationTarget);
    SyntheticClickDestination aimed = destination;
    aimed.aim = snapshotClickAim(snapshotId, *element, live);
    platform::Point clickedAt;
    const auto outcome = clickResolvedPoint(clickCentre(element->bounds), clickType, snapshotId,
                                            clickAttribute(*element, "identifier"),
                                            clickDetectedControl(*element), aimed, clickedAt);
    logger_.debug("Clicked element {} at ({:f}, {:f})", id, clickedAt.x, clickedAt.y);
    return outcome;
}

ClickService::SnapshotElementPoint ClickService::snapshotElementPoint(const std::string& snapshotId,
                                                                    const DetectedElement& element) const {
    const auto target = ClickTarget::elementId(element.id);
    const auto automationTarget = UIAutomationTarget::foreground();
    const auto search = clickElementSearch(target, snapshotId, std::nullopt);
    const auto live = liveClickElement(target, *search, automationTarget);
    return SnapshotElementPoint{clickAdjustedPoint(clickCentre(element.bounds), snapshotId, *snapshotManager_),
                                snapshotClickAim(snapshotId, element, live)};
}

DesktopActionOutcome ClickService::clickElementByQuery(const std::string& query, ClickType clickType,
                                                       const std::optional<std::string>& snapshotId,
                                                       const SyntheticClickDestination& destination) const {
    const auto targetPid = destination.captureReceipt.target.processIdentifier();
    std::optional<platform::Point> point;
    std::optional<GlobalPointerHitProof> aim;
    std::optional<std::string> expectedIdentifier;
    bool targetIsControl = false;
    // Only a point the snapshot recorded follows its window; a live frame is already where the
    // element is now.
    std::optional<std::string> recordedIn;
    // The live search and the frame are the application's to answer: on its lane.
    const auto fromLiveElement = [&](const std::optional<ElementDetectionResult>& result) {
        using Found = std::tuple<std::optional<platform::Point>, std::optional<GlobalPointerHitProof>, bool>;
        std::tie(point, aim, targetIsControl) = readOnClickLane(
            ClickTarget::query(query), snapshotId, destination.captureReceipt.target,
            [query, snapshotId, result, targetPid](const ClickService& service) -> Found {
                const auto live = service.resolveLiveQueryElement(query, snapshotId, result, targetPid);
                const auto frame = live ? live->frame() : std::nullopt;
                if (!frame)
                    return Found{};
                const auto owner = live->element().pid();
                return Found{clickCentre(*frame),
                             owner ? std::optional(GlobalPointerHitProof{
                                         *owner, live->element().underlyingElement, std::nullopt})
                                   : std::nullopt,
                             clickControlRole(live->element().role())};
            });
        if (point)
            logger_.debug("Found element via AX search matching query: {}", query);
    };
    if (!snapshotId) {
        fromLiveElement(std::nullopt);
    } else {
        const auto result = requiredDetectionResult(*snapshotId);
        if (const auto element = resolveTargetElement(query, result)) {
            logger_.debug("Found element in snapshot matching query: {}", query);
            // As a click of the element by its id: only while its point holds the live element.
            const auto target = ClickTarget::query(query);
            const auto search = clickElementSearch(target, snapshotId, targetPid);
            const auto live = liveClickElement(target, *search, destination.captureReceipt.target);
            point = clickCentre(element->bounds);
            expectedIdentifier = clickAttribute(*element, "identifier");
            targetIsControl = clickDetectedControl(*element);
            recordedIn = snapshotId;
            aim = snapshotClickAim(snapshotId, *element, live);
        } else {
            fromLiveElement(result);
        }
    }
    if (!point)
        throw clickElementNotFoundRefusal(query);
    SyntheticClickDestination aimed = destination;
    aimed.aim = aim;
    platform::Point clickedAt;
    const auto outcome = clickResolvedPoint(*point, clickType, recordedIn, expectedIdentifier,
                                            targetIsControl, aimed, clickedAt);
    logger_.debug("Clicked element matching '{}' at ({:f}, {:f})", query, clickedAt.x, clickedAt.y);
    return outcome;
}

DesktopActionOutcome ClickService::clickResolvedPoint(platform::Point point, ClickType clickType,
                                                      const std::optional<std::string>& recordedIn,
                                                      const std::optional<std::string>& expectedIdentifier,
                                                      bool targetIsControl,
                                                      const SyntheticClickDestination& destination,
                                                      platform::Point& clickedAt) const {
    const auto& target = destination.captureReceipt.target;
    const auto* exact = target.as<UIAutomationTarget::ExactWindow>();
    const bool deliverable =
        target.is<UIAutomationTarget::Foreground>() ||
        (exact && platform::narrow<std::uint32_t>(exact->identity().windowID).has_value());
    if (!deliverable)
        throw clickStaleSnapshotRefusal(kClickElementGone);
    const auto adjusted = clickAdjustedPoint(point, recordedIn, *snapshotManager_);
    clickedAt = adjusted;
    const auto outcome = performClick(adjusted, clickType, destination);
    try {
        nudgeTextInputFocusIfNeeded(adjusted, clickType, expectedIdentifier, target.processIdentifier(),
                                    destination.aim, targetIsControl, *destination.landedOn);
    } catch (...) {
        throw clickPostDispatchFailure(outcome,
                                       "Click was dispatched, but post-click focus validation failed",
                                       std::current_exception());
    }
    return outcome;
}

std::optional<GlobalPointerHitProof>
ClickService::snapshotClickAim(const std::optional<std::string>& snapshotId, const DetectedElement& element,
                               const std::optional<platform::ax::ElementRef>& live) const {
    if (!snapshotId)
        return std::nullopt;
    auto aim =
        GlobalPointerHitProof::snapshotElement(requiredDetectionResult(*snapshotId).metadata.windowContext,
                                               DetectedElementRootPolicy::requiresApplicationRoot(element));
    // A snapshot that names no application still names the element, found live in one.
    if (!aim && live && live->pid() != 0)
        aim = GlobalPointerHitProof{live->pid(), std::nullopt, std::nullopt};
    if (aim) {
        aim->identity.emplace(element);
        aim->control = live;
    }
    return aim;
}

std::optional<std::string>
ClickService::bundleIdentifier(const std::optional<std::string>& snapshotId,
                               std::optional<std::int32_t> targetProcessIdentifier) const {
    if (targetProcessIdentifier)
        return clickAnsweredBundleIdentifier(*targetProcessIdentifier);
    if (snapshotId) {
        try {
            const auto result = snapshotManager_->getDetectionResult(*snapshotId);
            if (result && result->metadata.windowContext &&
                result->metadata.windowContext->applicationBundleId)
                return result->metadata.windowContext->applicationBundleId;
        } catch (...) {
            // Routing only prefers a per-application policy; an unreadable store leaves the default.
        }
    }
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    return frontmost ? clickAnsweredBundleIdentifier(frontmost->processIdentifier()) : std::nullopt;
}

std::optional<std::uint32_t>
ClickService::validateSnapshotTarget(const ClickTarget& target, const std::optional<std::string>& snapshotId,
                                     std::optional<std::int32_t> targetProcessIdentifier,
                                     std::optional<std::int64_t> requestedTargetWindowID,
                                     const DesktopOperationPlan::CaptureReceipt& captureReceipt) const {
    if (requestedTargetWindowID && !clickWindowIDInRange(*requestedTargetWindowID))
        throw clickRequestRefusal(kClickWindowOutOfRange);
    const auto requested = requestedTargetWindowID ? platform::narrow<std::uint32_t>(*requestedTargetWindowID)
                                                   : std::optional<std::uint32_t>();
    if (!targetProcessIdentifier)
        return std::nullopt;
    const std::int32_t pid = *targetProcessIdentifier;
    // The application quit since its inspection, whatever the click names in it: there is nothing
    // to inspect again in it.
    if (platform::process::backend()->presence(pid) == false)
        throw clickTargetRefusal(
            TovikError::appNotFound("PID:" + platform::text::describe(pid)).localizedDescription() +
                "; nothing was sent.",
            StandardErrorCode::applicationNotFound, clickApplicationGoneHint());
    if (target.is<ClickTarget::Coordinates>())
        return requested;
    if (!snapshotId) {
        if (requested)
            throw clickRequestRefusal("Exact-window element and query clicks require a snapshot captured from "
                                      "that window");
        return std::nullopt;
    }
    const auto result = requiredDetectionResult(*snapshotId);
    const auto& context = result.metadata.windowContext;
    if (!context || !context->applicationProcessId)
        throw clickTargetRefusal(
            "Snapshot does not identify its target process; inspect the window again with desktop_inspect "
            "for a fresh snapshot",
            std::nullopt);
    if (*context->applicationProcessId != pid)
        throw clickRequestRefusal("Snapshot PID " + platform::text::describe(*context->applicationProcessId) +
                                  " does not match background target PID " + platform::text::describe(pid) +
                                  "; inspect the window again with desktop_inspect for a fresh snapshot");
    {
        // An application that does not say in time what it is is checked by its own reads later,
        // which end at their time-out.
        const auto bundle = clickAnsweredBundleIdentifier(pid);
        if (bundle && context->applicationBundleId && *bundle != *context->applicationBundleId)
            throw clickTargetRefusal("Snapshot bundle " + *context->applicationBundleId +
                                         " does not match background target bundle " + *bundle +
                                         "; inspect the window again with desktop_inspect for a fresh snapshot",
                                     std::nullopt);
    }
    if (context->windowID && !clickWindowIDInRange(*context->windowID))
        throw clickRequestRefusal(kClickWindowOutOfRange);
    if (const auto* exact = captureReceipt.target.as<UIAutomationTarget::ExactWindow>()) {
        const auto& identity = exact->identity();
        const auto evidence = DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(*context);
        const auto& captured = context->windowMutationIdentity;
        const bool capturedBoundsAgree =
            captured && (captured->capturedBounds.has_value() == identity.capturedBounds.has_value()) &&
            (!captured->capturedBounds ||
             platform::exactlyEqualBounds(*captured->capturedBounds, *identity.capturedBounds));
        const bool agrees =
            evidence.processIdentity && *evidence.processIdentity == identity.processIdentity() &&
            context->windowID == identity.windowID && context->windowBounds &&
            platform::exactlyEqualBounds(*context->windowBounds, exact->bounds()) && captured &&
            captured->windowID == identity.windowID &&
            captured->ownerProcessIdentifier == identity.ownerProcessIdentifier &&
            captured->ownerProcessStartIdentity == identity.ownerProcessStartIdentity && capturedBoundsAgree;
        if (!agrees)
            throw clickStaleSnapshotRefusal(
                "Exact-window click snapshot receipt or bounds no longer match the dispatch target");
    }
    if (requested) {
        if (!context->windowID)
            throw clickTargetRefusal("Snapshot does not identify its target window; inspect the window again "
                                     "with desktop_inspect for a fresh snapshot",
                                     std::nullopt);
        if (*context->windowID != *requested)
            throw clickRequestRefusal("Snapshot window " + platform::text::describe(*context->windowID) +
                                      " does not match background target window " +
                                      platform::text::describe(*requested) +
                                      "; inspect the window again with desktop_inspect for a fresh snapshot");
    }
    if (!context->windowID)
        return std::nullopt;
    const auto element = target.is<ClickTarget::ElementId>()
                             ? result.elements.findById(target.as<ClickTarget::ElementId>()->value)
                             : resolveTargetElement(target.as<ClickTarget::Query>()->value, result);
    if (element && DetectedElementRootPolicy::requiresApplicationRoot(*element))
        throw clickRequestRefusal(kClickMenuPinnedToWindow);
    return platform::narrow<std::uint32_t>(*context->windowID);
}

std::optional<UIAutomationTarget::ExactWindow>
ClickService::resolvedExactWindowReceipt(const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
                                         const std::optional<std::string>& snapshotId,
                                         std::optional<std::int32_t> targetProcessIdentifier,
                                         std::optional<std::uint32_t> targetWindowID) const {
    if (exactWindow)
        return exactWindow;
    if (!targetProcessIdentifier || !targetWindowID)
        return std::nullopt;
    const char* noReceipt =
        "Exact-window click snapshot has no capture-time process-generation receipt and bounds";
    if (!snapshotId)
        throw clickStaleSnapshotRefusal(noReceipt);
    const auto result = snapshotManager_->getDetectionResult(*snapshotId);
    if (!result || !result->metadata.windowContext)
        throw clickStaleSnapshotRefusal(noReceipt);
    try {
        const DesktopTargetIdentity::Evidence requestEvidence(targetProcessIdentifier, std::nullopt,
                                                              static_cast<std::int64_t>(*targetWindowID),
                                                              std::nullopt, std::nullopt, std::nullopt);
        const auto plan =
            SnapshotTargetReceiptPlanner::assemble(*snapshotId, std::nullopt, result, {requestEvidence},
                                                   false, std::nullopt, std::nullopt, std::nullopt);
        const auto& evidence = plan.receipt.targetEvidence();
        if (evidence.is<SnapshotTargetReceipt::TargetEvidence::Missing>())
            throw DesktopTargetIdentityError::missingProcessGeneration();
        const auto* available = evidence.as<SnapshotTargetReceipt::TargetEvidence::Available>();
        if (!available)
            throw DesktopTargetIdentityError::invalidatedSnapshotReceipt();
        auto exact = available->identity.exactWindow();
        if (!exact)
            throw DesktopTargetIdentityError::incompleteExactWindow();
        return exact;
    } catch (const DesktopTargetIdentityError& error) {
        // As a mutation refused for its snapshot's receipt is told.
        const SnapshotTargetReceiptPreDispatchError unusable(error);
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            unusable.localizedDescription(), std::string(FreshObservationHint::retry), error.localizedDescription(),
            StandardErrorCode::snapshotStale);
    }
}

} // namespace tovik::automation
