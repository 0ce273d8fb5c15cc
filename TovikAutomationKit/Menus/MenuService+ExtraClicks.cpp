#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/Menus/MenuBarSelectorRefusal.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ExtraClickOutcome = DesktopActionOutcome;

// The frame as "(x, y, width, height)", each in its shortest decimal form.
std::string describedMenuExtraFrame(const platform::Rect& frame) {
    return "(" + platform::text::describe(frame.origin.x) + ", " + platform::text::describe(frame.origin.y) +
           ", " + platform::text::describe(frame.size.width) + ", " +
           platform::text::describe(frame.size.height) + ")";
}

const ExtraClickOutcome::Delivery& menuExtraDelivery() {
    static const ExtraClickOutcome::Delivery delivery{
        ExtraClickOutcome::Delivery::Mechanism::accessibilityAction,
        ExtraClickOutcome::Delivery::Mode::foreground};
    return delivery;
}

} // namespace

void MenuService::clickMenuExtra(const std::string& title) {
    (void)clickMenuExtraActionResult(title);
}

UIAutomationActionResult<> MenuService::clickMenuExtraActionResult(const std::string& title) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_->run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                const AXMenuExtraTarget target = clickMenuExtraWithOwnedLane(title);
                return UIAutomationActionResult<>(
                    {},
                    ExtraClickOutcome::dispatchedUnverified(
                        ExtraClickOutcome::Route::local, menuExtraDelivery(),
                        ExtraClickOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                        ExtraClickOutcome::DispatchUnitCount::one()),
                    DesktopTargetIdentity(target.snapshot.processIdentity),
                    std::vector<DesktopSelectedLeafEvidence>{target.evidence});
            });
    });
}

DesktopActionFailure MenuService::attributedMenuExtraFailure(const DesktopActionFailure& failure,
                                                            const AXMenuExtraTarget& target) {
    const auto& identity = target.snapshot.processIdentity;
    return failure
        .attributed(DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity, {}})
        .selectingLeaves(std::vector<DesktopSelectedLeafEvidence>{target.evidence});
}

MenuService::AXMenuExtraTarget MenuService::clickMenuExtraWithOwnedLane(const std::string& title) {
    // The menu bar and its items may keep their reader waiting: the click's steps run on the
    // menu bar's lane, and the progress tells this caller what was pressed when it stops waiting.
    const auto progress = std::make_shared<MenuExtraPressProgress>();
    const double seconds = kMenuExtraClickSeconds;
    const auto unanswered = [&](const std::string& cause) -> DesktopActionFailure {
        const std::int64_t pressed = progress->gate.close();
        std::lock_guard guard(progress->lock);
        if (pressed < 1) {
            const bool cancelled = platform::isCancelled();
            auto refusal = cancelled
                               ? DesktopActionFailure::preDispatchRefusal(
                                     ExtraClickOutcome::Route::local,
                                     ExtraClickOutcome::RefusalReason::requestCancelled,
                                     "Menu extra '" + title + "' was cancelled before " +
                                         (progress->verb.empty() ? std::string("action") : progress->verb) +
                                         " submission.",
                                     "Submit a new request only if the menu-extra action is still wanted.",
                                     std::nullopt, std::nullopt)
                               : DesktopActionFailure::preDispatchRefusal(
                                     ExtraClickOutcome::Route::local,
                                     ExtraClickOutcome::RefusalReason::targetUnavailable,
                                     "Menu extra '" + title + "' timed out before dispatch.",
                                     "Retry once the menu bar answers again.", cause, std::nullopt);
            return progress->target ? attributedMenuExtraFailure(refusal, *progress->target) : refusal;
        }
        return attributedMenuExtraFailure(
            DesktopActionFailure::indeterminate(
                ExtraClickOutcome::Route::local, menuExtraDelivery(),
                ExtraClickOutcome::IndeterminateEvidence::completionUnknown,
                ExtraClickOutcome::DispatchUnitCount::one(),
                "Menu extra '" + title + "' returned without reliable " + progress->verb + " dispatch evidence.",
                "Observe the menu extra before retrying; do not submit a fallback action blindly.", cause),
            *progress->target);
    };
    try {
        return ElementDetectionTimeoutRunner::runDetached(
            systemMenuBarLane(), std::nullopt, seconds, ApplicationReadLane::kPendingCalls,
            [service = laneCopy(), title, progress] { return service->pressMenuExtra(title, *progress); });
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        throw unanswered(ApplicationReadLane::timedOut("The menu bar", seconds).localizedDescription());
    } catch (const platform::CancellationError&) {
        throw unanswered(platform::descriptionOf(std::current_exception()));
    }
}

MenuService::AXMenuExtraTarget MenuService::pressMenuExtra(const std::string& title,
                                                           MenuExtraPressProgress& progress) const {
    const AXMenuExtraTarget first = resolveAXMenuExtra(title);
    if (isIndividuallyHiddenMenuExtra(
            platform::Point{first.snapshot.frame.midX(), first.snapshot.frame.midY()}, first.allPositions,
            activeDisplayBounds()))
        throw TovikError::operationError(
            "Menu bar item '" + title +
            "' is outside the active displays. It may be hidden by a menu bar manager.");
    const AXMenuExtraTarget second = resolveAXMenuExtra(title);
    const auto currentStart =
        SystemIdentityResolver::processStartIdentity(second.snapshot.processIdentity.processIdentifier);
    if (!(second.snapshot.element == first.snapshot.element) ||
        !second.evidence.hasSameResolvedLeaf(first.evidence) || !currentStart ||
        *currentStart != second.snapshot.processIdentity.processStartIdentity)
        throw TovikError::serviceUnavailable("Menu extra '" + title +
                                             "' changed identity, order, or owner before dispatch");
    const ulmark::Element& element = second.snapshot.element;
    std::string action;
    std::string verb;
    if (element.isActionSupported("AXShowMenu")) {
        action = "AXShowMenu";
        verb = "show menu";
    } else if (element.isActionSupported("AXPress")) {
        action = "AXPress";
        verb = "press";
    } else {
        throw attributedMenuExtraFailure(
            DesktopActionFailure::preDispatchRefusal(
                ExtraClickOutcome::Route::local, ExtraClickOutcome::RefusalReason::operationUnsupported,
                "Menu extra '" + title + "' exposes neither AXShowMenu nor AXPress.",
                "Choose a menu extra that exposes one supported accessibility action.", std::nullopt,
                std::nullopt),
            second);
    }
    {
        std::lock_guard guard(progress.lock);
        progress.target = second;
        progress.verb = verb;
    }
    // Nothing goes out once the caller stopped waiting: it has answered already.
    progress.gate.pass();
    try {
        element.performAction(action);
    } catch (const platform::Error& error) {
        throw attributedMenuExtraFailure(
            DesktopActionFailure::indeterminate(
                ExtraClickOutcome::Route::local, menuExtraDelivery(),
                ExtraClickOutcome::IndeterminateEvidence::completionUnknown,
                ExtraClickOutcome::DispatchUnitCount::one(),
                "Menu extra '" + title + "' returned without reliable " + verb + " dispatch evidence.",
                "Observe the menu extra before retrying; do not submit a fallback action blindly.",
                error.description()),
            second);
    }
    return second;
}

MenuService::AXMenuExtraTarget MenuService::resolveAXMenuExtra(const std::string& title) const {
    const auto bar = ulmark::Element::systemWide().menuBar();
    if (!bar)
        throw TovikError::operationError("System menu bar not found");
    std::vector<ulmark::Element> groups;
    for (const auto& child : bar->children(true).value_or(std::vector<ulmark::Element>{}))
        if (child.role() == "AXGroup")
            groups.push_back(child);
    if (groups.empty())
        throw NotFoundError(StandardErrorCode::menuNotFound, "Menu extras group not found in system menu bar",
                            {{"menuExtra", title}});
    std::vector<ulmark::Element> elements;
    for (const auto& group : groups)
        for (const auto& child : group.children(true).value_or(std::vector<ulmark::Element>{}))
            elements.push_back(child);

    std::vector<DeterministicDesktopLeafSelector::Candidate<AXMenuExtraSnapshot>> candidates;
    for (std::size_t position = 0; position < elements.size(); ++position) {
        const ulmark::Element& element = elements[position];
        std::optional<std::string> snapshotTitle;
        for (const auto& text :
             {element.title(), element.help(), element.descriptionText(), element.identifier()})
            if ((snapshotTitle = sanitizedMenuText(text)))
                break;
        if (!snapshotTitle)
            continue;
        const auto frame = element.frame();
        if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0))
            continue;
        const auto pid = element.pid();
        if (!pid || *pid < 1)
            continue;
        const auto start = SystemIdentityResolver::processStartIdentity(*pid);
        if (!start)
            continue;
        AXMenuExtraSnapshot snapshot{element,
                                     static_cast<std::int64_t>(position),
                                     *snapshotTitle,
                                     element.identifier(),
                                     element.role().value_or("AXStatusItem"),
                                     element.subrole(),
                                     *frame,
                                     ApplicationProcessIdentity{*pid, *start}};
        std::vector<std::string> fields;
        for (const auto& text :
             {element.title(), element.help(), element.descriptionText(), snapshot.identifier})
            if (auto trimmed = sanitizedMenuText(text))
                fields.push_back(std::move(*trimmed));
        std::string identity = DeterministicDesktopLeafSelector::stableIdentity({
            platform::text::describe(*pid),
            platform::text::describe(*start),
            snapshot.identifier ? std::nullopt : std::optional<std::string>(snapshot.title),
            snapshot.identifier,
            snapshot.role,
            snapshot.subrole,
            describedMenuExtraFrame(snapshot.frame),
        });
        const std::int64_t index = snapshot.index;
        std::string displayName = snapshot.title;
        candidates.push_back(
            {std::move(snapshot), index, std::move(displayName), std::move(fields), std::move(identity)});
    }

    std::optional<DeterministicDesktopLeafSelector::Selection<AXMenuExtraSnapshot>> selection;
    try {
        selection = DeterministicDesktopLeafSelector::select(title, candidates, partialMatchEnabled_);
    } catch (const DesktopLeafSelectionError& error) {
        if (error.kind() == DesktopLeafSelectionError::Kind::ambiguous)
            throw menuBarSelectorAmbiguity(title, error.candidates(),
                                           "Use the exact status-item title or a current list index.");
        throw NotFoundError(
            StandardErrorCode::menuNotFound, "Menu extra '" + title + "' not found in system menu bar",
            {{"menuExtra", title}, {"availableExtras", platform::text::describe(elements.size())}});
    }
    const AXMenuExtraSnapshot& chosen = selection->candidate.value;
    const auto& identity = chosen.processIdentity;
    DesktopSelectedLeafEvidence evidence(
        DesktopSelectedLeafEvidence::Kind::menuBarItem, selection->normalizedSelector, selection->matchKind,
        DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity, std::nullopt},
        chosen.index, chosen.title, chosen.identifier, chosen.role, chosen.subrole, chosen.frame,
        selection->candidateSetSHA256, selection->candidateCount, 1, false);
    std::vector<platform::Point> allPositions;
    for (const auto& element : elements)
        if (auto position = element.position())
            allPositions.push_back(*position);
    return {chosen, std::move(evidence), std::move(allPositions)};
}

} // namespace tovik::automation
