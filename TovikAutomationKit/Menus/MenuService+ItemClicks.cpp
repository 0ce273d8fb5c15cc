/*
 * Clicks a menu item given by its path or only by its name. The string forms pin the application
 * to one process generation and build a request. The request forms look the application up again,
 * check that it is still that process, and get the path's components by splitting the text or by
 * searching the listed menus. Both end in clickPinnedMenuPath, which holds the process's write
 * lane while the walk runs on the application's read lane. The count of submitted presses decides
 * how a walk that fails or times out is reported.
 */
#include <string>
#include <string_view>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;

// The path's components: split at every ">", empty pieces dropped, horizontal blanks trimmed
// (a piece of blanks stays as an empty component).
std::vector<std::string> menuPathComponents(const std::string& itemPath) {
    std::vector<std::string> components;
    std::size_t start = 0;
    // The bound includes the size, so a path ending in ">" takes one more turn that adds nothing.
    // After the last piece start becomes size + 1, which ends the loop.
    while (start <= itemPath.size()) {
        const std::size_t end = std::min(itemPath.find('>', start), itemPath.size());
        // The length is tested before the trim: "File>>Save" gives "File" and "Save", but "File>
        // >Save" gives "File", "" and "Save".
        if (end > start)
            components.push_back(platform::text::trimmingWhitespaces(itemPath.substr(start, end - start)));
        start = end + 1;
    }
    return components;
}

// Gives the text of a path for requests and messages. Splitting it again does not restore the
// components if a title itself holds ">".
std::string joinedMenuComponents(const std::vector<std::string>& components) {
    std::string joined;
    for (const auto& component : components)
        joined += (joined.empty() ? "" : " > ") + component;
    return joined;
}

// A menu item is named by a canonically equal title, and nothing less: a title read in decomposed
// form is the name typed in composed form, a title that only holds the name is another item.
const ControlWordsChooser& namedMenuItemChooser() {
    // Built on the first call and then shared by later searches; the one reading it is given of a
    // title is the text unchanged.
    static const ControlWordsChooser chooser({[](std::string_view text) { return std::string(text); }},
                                             std::nullopt);
    return chooser;
}

} // namespace

// Searches depth first, in menu order, and records the full title path of a match. It stops at
// two, because two already prove the name ambiguous. The visit budget belongs to the search
// object, so it is shared between levels and between menus.
void MenuService::NamedMenuPathSearch::collect(const std::vector<MenuItem>& in,
                                               const std::vector<std::string>& currentPath,
                                               std::int64_t depth) {
    if (remainingVisits < 1 || depth > maxDepth || paths.size() >= 2)
        return;
    for (const auto& item : in) {
        if (remainingVisits == 0 || paths.size() >= 2)
            return;
        // A separator costs a visit too, although it can never match.
        --remainingVisits;
        // A fresh copy per item, so that the title of one sibling does not stay in the path of the
        // next.
        std::vector<std::string> path = currentPath;
        path.push_back(item.title);
        if (!item.isSeparator && namedMenuItemChooser().names(itemName, item.title))
            paths.push_back(path);
        // The submenu of a matching item is searched as well, since an item inside it may have the
        // same name and make the name ambiguous.
        if (!item.submenu.empty())
            collect(item.submenu, path, depth + 1);
    }
}

// Drops the outcome, but failures still reach the caller as exceptions.
void MenuService::clickMenuItem(const std::string& app, const std::string& itemPath) {
    (void)clickMenuItemActionResult(app, itemPath);
}

void MenuService::clickMenuItemByName(const std::string& app, const std::string& itemName) {
    (void)clickMenuItemByNameActionResult(app, itemName);
}

// A process identifier can be reused after a process exits, so the identity also holds the start
// identity. If the application's record cannot supply one, the click ends here.
ApplicationProcessIdentity MenuService::stableProcessIdentity(const std::string& app) const {
    const ServiceApplicationInfo info = applicationService_->namedApplication(app);
    const auto identity = info.processIdentity();
    if (!identity)
        throw TovikError::commandFailed("Could not capture a stable process-generation identity for " +
                                        info.name);
    return *identity;
}

UIAutomationActionResult<> MenuService::clickMenuItemActionResult(const std::string& app,
                                                                  const std::string& itemPath) {
    return platform::MainActor::run([&] {
        const ApplicationProcessIdentity identity = stableProcessIdentity(app);
        // The request names the application by process, so its second lookup does not depend on
        // the name again: for process 412 it asks for "PID:412". The identity goes along to be
        // compared with what that lookup finds.
        return clickMenuItemActionResult(
            MenuItemActionRequest("PID:" + std::to_string(identity.processIdentifier), itemPath, identity,
                                  Outcome::Delivery::Mode::background));
    });
}

UIAutomationActionResult<> MenuService::clickMenuItemByNameActionResult(const std::string& app,
                                                                        const std::string& itemName) {
    return platform::MainActor::run([&] {
        const ApplicationProcessIdentity identity = stableProcessIdentity(app);
        return clickMenuItemByNameActionResult(
            MenuItemByNameActionRequest("PID:" + std::to_string(identity.processIdentifier), itemName,
                                        identity, Outcome::Delivery::Mode::background));
    });
}

UIAutomationActionResult<> MenuService::clickMenuItemActionResult(const MenuItemActionRequest& request) {
    return platform::MainActor::run([&] {
        const ServiceApplicationInfo info = applicationService_->namedApplication(request.appIdentifier());
        validateResolvedApplication(info, request.expectedIdentity(), "menu item click");
        // The components steer the walk, while the unsplit text goes along to name the path in
        // failures.
        return clickPinnedMenuPath(info, request.expectedIdentity(), request.itemPath(),
                                   menuPathComponents(request.itemPath()), request.deliveryMode());
    });
}

UIAutomationActionResult<>
MenuService::clickMenuItemByNameActionResult(const MenuItemByNameActionRequest& request) {
    return platform::MainActor::run([&] {
        const ServiceApplicationInfo info = applicationService_->namedApplication(request.appIdentifier());
        validateResolvedApplication(info, request.expectedIdentity(), "named menu item click");
        // The menus of the application the name resolved to, by its process: a listing by the name
        // again, or one cached under it, may be another application's.
        const MenuStructure structure = listMenus("PID:" + std::to_string(info.processIdentifier));
        // The limit maxChildren serves here as the visit budget of the whole search, not of one
        // menu, which is why a single search object goes through the menus.
        NamedMenuPathSearch search{
            request.itemName(), traversalLimits_.maxDepth, traversalLimits_.maxChildren, {}};
        for (const auto& menu : structure.menus) {
            if (search.paths.size() >= 2)
                break;
            // The menu's own title opens the path, and its direct items count as depth 1.
            search.collect(menu.items, {menu.title}, 1);
        }
        // The found titles are walked as they are: a title holding ">" must not become two levels.
        const std::vector<std::string> components =
            resolvedNamedMenuPath(request.itemName(), info.name, {search.paths, search.remainingVisits == 0});
        return clickPinnedMenuPath(info, request.expectedIdentity(), joinedMenuComponents(components),
                                   components, request.deliveryMode());
    });
}

UIAutomationActionResult<>
MenuService::clickPinnedMenuPath(const ServiceApplicationInfo& info,
                                 const ApplicationProcessIdentity& expectedIdentity,
                                 const std::string& itemPath, const std::vector<std::string>& components,
                                 Outcome::Delivery::Mode deliveryMode) {
    const Outcome::Delivery delivery{Outcome::Delivery::Mechanism::accessibilityAction, deliveryMode};
    try {
        // A menu command of the application (Paste, Undo, one that inserts text) can show a
        // pending paste's payload in its receiver's field as well as typing can.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(expectedIdentity.processIdentifier);
        // The paste admission is a local of this block, so it is held through the wait for the
        // lane and the whole click, and is released on a throw too.
        return operationLaneCoordinator_->run(
            DesktopOperationScope::process(expectedIdentity), DesktopOperationAccess::write, [&] {
                const auto count =
                    performMenuItemClick(info, expectedIdentity, itemPath, components, delivery);
                return menuActionResult(expectedIdentity, count, delivery);
            });
    } catch (const DesktopActionFailure& failure) {
        // Adds the process to the failure, so that the receiver can tell which target it concerns.
        // Other errors, such as the one for an empty path, pass through unchanged.
        throw failure.attributed(DesktopActionTargetReceipt{
            expectedIdentity.processIdentifier, expectedIdentity.processStartIdentity, {}});
    }
}

void MenuService::validateResolvedApplication(const ServiceApplicationInfo& appInfo,
                                              const ApplicationProcessIdentity& expectedIdentity,
                                              const std::string& operation) {
    // Both parts must match. Process 412 with a different start identity is a new process under an
    // old number, and a record without a start identity is refused as well, as it proves nothing.
    if (appInfo.processStartIdentity && appInfo.processIdentifier == expectedIdentity.processIdentifier &&
        *appInfo.processStartIdentity == expectedIdentity.processStartIdentity)
        return;
    throw DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
        "Application PID " + std::to_string(expectedIdentity.processIdentifier) +
            " changed generation before " + operation + ".",
        "Refresh the application menu before retrying.", std::nullopt, std::nullopt);
}

// A normal return means only that the presses were accepted. What the command did is not observed,
// so the outcome is marked unverified and carries the number of presses.
UIAutomationActionResult<> MenuService::menuActionResult(const ApplicationProcessIdentity& processIdentity,
                                                         Outcome::DispatchUnitCount submittedUnitCount,
                                                         const Outcome::Delivery& delivery) {
    return UIAutomationActionResult<>(
        {},
        Outcome::dispatchedUnverified(Outcome::Route::local, delivery,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      submittedUnitCount),
        DesktopTargetIdentity(processIdentity));
}

// The order of the checks matters: two matches are ambiguous even when the budget ran out, a
// single match counts only when it did not, and no match is a not-found error that mentions the
// limit if it was reached.
std::vector<std::string> MenuService::resolvedNamedMenuPath(const std::string& itemName,
                                                            const std::string& applicationName,
                                                            const NamedMenuPathResolution& resolution) {
    const auto refuse = [](std::string message, std::string hint) {
        return DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::invalidRequest, std::move(message),
            std::move(hint), std::nullopt, std::nullopt);
    };
    // The hint lists the paths found, for example "File > Close, Window > Close", so that the
    // caller can pick one. The search stops at two, so further matches may exist.
    if (resolution.paths.size() >= 2) {
        std::string listed;
        for (const auto& path : resolution.paths)
            listed += (listed.empty() ? "" : ", ") + joinedMenuComponents(path);
        throw refuse("Menu item '" + itemName + "' is ambiguous in application '" + applicationName + "'.",
                     "Use one explicit menu path: " + listed + ".");
    }
    if (resolution.paths.size() == 1) {
        // Once the budget is spent, a second item of the same name could lie among those not
        // visited. A search whose last visit fell on the very last item counts as spent too.
        if (!resolution.exhausted)
            return resolution.paths.front();
        throw refuse("Menu item '" + itemName + "' was found in application '" + applicationName +
                         "', but its uniqueness could not be verified within the traversal budget.",
                     "Use one explicit menu path instead of a name-only selector.");
    }
    std::map<std::string, std::string> context{{"application", applicationName}, {"item", itemName}};
    if (resolution.exhausted)
        context.emplace("limit", "menu traversal budget reached");
    throw NotFoundError(StandardErrorCode::menuNotFound,
                        "Menu item '" + itemName + "' not found in application '" + applicationName + "'",
                        std::move(context));
}

Outcome::DispatchUnitCount
MenuService::performMenuItemClick(const ServiceApplicationInfo& appInfo,
                                  const ApplicationProcessIdentity& processIdentity,
                                  const std::string& itemPath, const std::vector<std::string>& components,
                                  const Outcome::Delivery& delivery) {
    // Checked before the lane is entered, so bad input costs the application nothing. Text such as
    // "" or ">>" splits into no components and ends here.
    if (components.empty())
        throw TovikError::invalidInput("Menu path is empty");
    // The size is cast to a signed type to match maxDepth. With a limit of 3, a path of four
    // components is refused and one of three goes on.
    if (static_cast<std::int64_t>(components.size()) > traversalLimits_.maxDepth)
        throw TovikError::invalidInput("Menu path depth " + std::to_string(components.size()) +
                                       " exceeds limit " + std::to_string(traversalLimits_.maxDepth));
    // The walk reads and presses the application, which may keep it waiting: on the application's
    // lane, for at most the menu bar's read and the walk's budget, while the main actor is free.
    // The gate tells the click what was pressed when it stops waiting.
    const double seconds = menuWalkSeconds();
    // The walk gets its own copies of what it uses, because it may still be running on the lane
    // after this wait has given up. The second callback answers for that case, from the number of
    // presses known by then.
    const Outcome::DispatchUnitCount count = ApplicationReadLane::gated(
        processIdentity.processIdentifier, processIdentity.processStartIdentity, seconds,
        [walk = MenuWalk{logger_, traversalLimits_}, components, itemPath, appInfo, processIdentity, delivery,
         clock = budgetClock_](const std::shared_ptr<ApplicationReadLane::DispatchGate>& gate) {
            // Holds the state of this one walk; its press count starts at 0 and is what
            // clickMenuPath later reports from.
            MenuTraversalContext context{
                {}, itemPath, appInfo, processIdentity, delivery, MenuTraversalBudget(walk.limits, clock), 0,
                gate};
            return walk.clickMenuPath(components, context);
        },
        [&](std::int64_t pressed, const std::exception_ptr& cancellation) -> Outcome::DispatchUnitCount {
            // Handled ahead of the timeout, so that a cancelled wait is not reported as an
            // application that did not answer.
            if (cancellation)
                rethrowMenuCancellation(pressed, itemPath, delivery);
            const std::string cause =
                ApplicationReadLane::timedOut("The menus of " + appInfo.name, seconds).localizedDescription();
            // Nothing was pressed, so this is a refusal, and a retry cannot run the command twice.
            if (pressed < 1)
                throw DesktopActionFailure::preDispatchRefusal(
                    Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
                    "Menu traversal for '" + itemPath + "' timed out before AXPress.",
                    "Retry once the application answers again.", cause, std::nullopt);
            // After a press a menu may be open or the command may have run, so the outcome is
            // reported as unknown, with the count, and the hint asks for a look before a retry.
            throw DesktopActionFailure::indeterminate(
                Outcome::Route::local, delivery, Outcome::IndeterminateEvidence::completionUnknown,
                Outcome::DispatchUnitCount::make(pressed),
                "Menu traversal for '" + itemPath + "' timed out after dispatch started.",
                "Observe or dismiss the open application menu before retrying.", cause);
        });
    // A cancellation that comes once the last press is out still leaves the click unconfirmed.
    if (platform::isCancelled())
        rethrowMenuCancellation(count.rawValue(), itemPath, delivery);
    return count;
}

// Runs on the application's lane. The application and its menu bar are looked up outside the try
// block, so an error from either passes on as it is; nothing has been pressed at that point.
Outcome::DispatchUnitCount MenuService::MenuWalk::clickMenuPath(const std::vector<std::string>& components,
                                                               MenuTraversalContext& context) const {
    const ServiceApplicationInfo& appInfo = context.appInfo;
    const auto app = ulmark::AXApp::make(context.processIdentity.processIdentifier);
    if (!app)
        throw TovikError::appNotFound(appInfo.name);
    const ulmark::Element bar = menuBar(app->element, appInfo);
    try {
        walkMenuPath(bar, components, context);
        // The count comes from the context rather than from the walk's return. A normal return
        // therefore requires that the walk has recorded a count that make accepts.
        return *Outcome::DispatchUnitCount::make(context.submittedUnitCount);
    } catch (const DesktopActionFailure&) {
        // Such a failure already carries its own outcome; without this handler the last one would
        // wrap it as a partial click.
        throw;
    } catch (const platform::CancellationError&) {
        // Passes the count along, so that a cancellation before the first press can be told from
        // one after it. This call has to throw, as no value is returned after it.
        rethrowMenuCancellation(context.submittedUnitCount, context.fullPath, context.delivery);
    } catch (...) {
        // With no press counted, the error goes on unchanged. With two counted, the same error
        // becomes a partial failure with a count of 2 and the error's text as its cause.
        if (context.submittedUnitCount < 1)
            throw;
        throw DesktopActionFailure::partial(
            Outcome::Route::local, context.delivery,
            Outcome::DispatchUnitCount::make(context.submittedUnitCount),
            "Menu traversal stopped after part of '" + context.fullPath + "' was dispatched.",
            "Observe or dismiss the open application menu before retrying.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
}

} // namespace tovik::automation
