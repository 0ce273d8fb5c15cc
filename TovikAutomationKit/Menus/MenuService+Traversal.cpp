/*
 * Walks a menu path through accessibility elements, pressing one item for each path component.
 * Control goes from walkMenuPath to the loop in MenuWalk, which asks the budget for a visit and
 * calls navigateMenuLevel; that reads one level, picks the single matching item, presses it
 * through pressMenuItem and returns the opened AXMenu as the next level. The MenuTraversalContext
 * passed by reference carries the shared state. Its submittedUnitCount, raised after a press has
 * returned, decides whether a cancellation, an ambiguity or a changed process is reported as a
 * refusal before dispatch or as a failure after some presses went out.
 */
#include <algorithm>
#include <chrono>
#include <string_view>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;

// A level's children with their titles: AXTitle, then AXValue as text, each when present.
struct MenuLevelChildren {
    std::vector<ulmark::Element> elements;
    // Runs parallel to elements: titles[i] belongs to elements[i], because an index found among
    // the titles is later used to fetch the element to press.
    std::vector<std::vector<std::string>> titles;
};

MenuLevelChildren readMenuLevel(const ulmark::Element& element) {
    MenuLevelChildren level;
    // Children that cannot be read count as an empty level, so the walk then ends as "menu item
    // not found" and not with a read error.
    level.elements = element.children(false).value_or(std::vector<ulmark::Element>{});
    for (const auto& child : level.elements) {
        std::vector<std::string> titles;
        if (auto title = child.title())
            titles.push_back(std::move(*title));
        if (auto value = child.stringValue())
            titles.push_back(std::move(*value));
        // Added even when the child has neither title nor value; skipping it would shift the later
        // indexes and the wrong item would be pressed.
        level.titles.push_back(std::move(titles));
    }
    return level;
}

// A process ID can be reused after its process ends, so the ID alone proves nothing; the start
// identity must match the pinned one too. An ID of zero or below fails without a lookup.
bool pinnedGenerationIsRunning(const ApplicationProcessIdentity& identity) {
    return identity.processIdentifier > 0 && SystemIdentityResolver::processStartIdentity(
                                                 identity.processIdentifier) == identity.processStartIdentity;
}

constexpr const char* menuDismissHint = "Observe or dismiss the open application menu before retrying.";

} // namespace

ulmark::Element MenuService::walkMenuPath(const ulmark::Element& startingElement,
                                          const std::vector<std::string>& components,
                                          MenuTraversalContext& context) const {
    // The visits are limited by context.budget, which the caller supplies; this walk does not read
    // the limits handed over here.
    return MenuWalk{logger_, traversalLimits_}.walkMenuPath(startingElement, components, context);
}

ulmark::Element MenuService::MenuWalk::walkMenuPath(const ulmark::Element& startingElement,
                                                    const std::vector<std::string>& components,
                                                    MenuTraversalContext& context) const {
    ulmark::Element current = startingElement;
    for (std::size_t index = 0; index < components.size(); ++index) {
        const auto depth = static_cast<std::int64_t>(index + 1);
        // Asked before the level is read, so a refused visit presses nothing for this component.
        // Depth counts from 1: for File, Export, PDF the visits are asked at depths 1, 2 and 3.
        if (!context.budget.allowVisit(depth, logger, components[index]))
            throw TovikError::operationError("Menu traversal limits exceeded for path '" + context.fullPath +
                                             "'");
        // For File, Export the first round presses File and yields its AXMenu, in which the second
        // round looks for Export; being last, Export is pressed and returned itself.
        current = navigateMenuLevel(current, components[index], index + 1 == components.size(), context);
    }
    return current;
}

ulmark::Element MenuService::MenuWalk::navigateMenuLevel(const ulmark::Element& currentElement,
                                                         const std::string& component, bool isLastComponent,
                                                         MenuTraversalContext& context) {
    const MenuLevelChildren level = readMenuLevel(currentElement);
    const auto matches = menuItemMatchIndexes(component, level.titles);
    if (matches.size() >= 2)
        throw menuAmbiguityFailure(component, context,
                                   std::to_string(matches.size()) + " matching menu items");
    if (matches.empty())
        throw NotFoundError(
            StandardErrorCode::menuNotFound,
            "Menu item '" + component + "' not found in path '" + context.fullPath + "'",
            {{"menuItem", component}, {"path", context.fullPath}, {"application", context.appInfo.name}});
    const ulmark::Element& item = level.elements[static_cast<std::size_t>(matches.front())];
    // Recorded before the press, so for a context that began with an empty path the size is 1 at
    // the top level and 2 or more in a nested one, which the wait further down relies on.
    context.menuPath.push_back(component);
    if (isLastComponent) {
        pressMenuItem(item, "click menu item", component, context);
        return item;
    }
    // The press has to come before the item's children are read, since the submenu is looked for
    // in its opened state.
    pressMenuItem(item, "open submenu", component, context);
    // A nested submenu needs a moment to appear; a top-level menu opens with its press.
    if (context.menuPath.size() > 1)
        platform::taskSleep(std::chrono::milliseconds(50));
    // Only children with the role AXMenu count as the submenu. By now the press has gone out, so a
    // failure from here on leaves a press behind.
    std::vector<ulmark::Element> containers;
    for (const auto& child : item.children(false).value_or(std::vector<ulmark::Element>{}))
        if (child.role() == "AXMenu")
            containers.push_back(child);
    if (containers.size() == 1)
        return containers.front();
    if (containers.empty())
        throw NotFoundError(
            StandardErrorCode::menuNotFound, "Submenu '" + component + "' not found",
            {{"submenu", component}, {"path", context.fullPath}, {"application", context.appInfo.name}});
    throw menuAmbiguityFailure(component, context,
                               std::to_string(containers.size()) + " matching submenu containers");
}

std::vector<std::int64_t>
MenuService::menuItemMatchIndexes(const std::string& named,
                                  const std::vector<std::vector<std::string>>& candidateTitles) {
    // A level is pressed by equal titles alone: two are an ambiguity, a title that only holds the
    // name is another item.
    static const ControlWordsChooser chooser(
        {[](std::string_view text) { return normalizedMenuTitle(std::string(text)).value_or(""); }},
        std::nullopt);
    // Stays empty when the chooser makes no choice. navigateMenuLevel reads the size: none is not
    // found, one is pressed, two or more are refused as ambiguous.
    std::vector<std::int64_t> indexes;
    if (const auto choice = chooser.choose(named, candidateTitles))
        for (const std::size_t position : choice->matches)
            indexes.push_back(static_cast<std::int64_t>(position));
    return indexes;
}

// The checks run from cancellation through the process generation to the gate, and nothing is sent
// until all have passed. Each of them ends in a throw, so code after a failed check is not
// reached.
void MenuService::pressMenuItem(const ulmark::Element& item, const std::string& action,
                                const std::string& target, MenuTraversalContext& context) {
    if (platform::isCancelled())
        rethrowMenuCancellation(context.submittedUnitCount, target, context.delivery);
    if (!pinnedGenerationIsRunning(context.processIdentity)) {
        // This error is built for its text alone, which becomes the cause of whichever failure is
        // thrown below.
        const std::string cause =
            TovikError::commandFailed("Application PID " +
                                      std::to_string(context.processIdentity.processIdentifier) +
                                      " changed generation before AXPress")
                .localizedDescription();
        // With nothing pressed yet the caller may simply retry. If File and Export were already
        // pressed, the count is 2 and the partial failure says that 2 actions were dispatched.
        if (context.submittedUnitCount < 1)
            throw DesktopActionFailure::preDispatchRefusal(
                Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
                "Menu target changed before " + action + " '" + target + "'.",
                "Refresh the application menu and retry against its current process generation.", cause,
                std::nullopt);
        throw DesktopActionFailure::partial(Outcome::Route::local, context.delivery,
                                            Outcome::DispatchUnitCount::make(context.submittedUnitCount),
                                            "Menu target changed after " +
                                                std::to_string(context.submittedUnitCount) +
                                                " action(s) were dispatched.",
                                            menuDismissHint, cause);
    }
    // Asked a second time because a cancellation may have arrived while the process was being
    // looked up.
    if (platform::isCancelled())
        rethrowMenuCancellation(context.submittedUnitCount, target, context.delivery);
    // A walk on the application's lane sends nothing once its click stopped waiting for it; what
    // it fails with then reaches nobody.
    if (context.gate && !context.gate->admit())
        rethrowMenuCancellation(context.submittedUnitCount, target, context.delivery);
    try {
        item.performAction("AXPress");
    } catch (...) {
        // An exception from the action does not prove that the press had no effect, so it is
        // counted as possibly sent: after one earlier press the failure reports 2 units, and its
        // kind is indeterminate.
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local, context.delivery, Outcome::IndeterminateEvidence::completionUnknown,
            Outcome::DispatchUnitCount::make(context.submittedUnitCount + 1),
            "Menu " + action + " '" + target + "' returned without reliable dispatch evidence.",
            "Observe the application menu before retrying; the AXPress may have completed.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
    // Reached only when the action returned normally, so the count holds completed calls and the
    // catch above adds its own one.
    ++context.submittedUnitCount;
}

// Returns the failure for the caller to throw. Two submenu containers are found only after a
// press, so that case takes the partial branch; two equal titles at the first level, with no press
// before them, take the refusal.
DesktopActionFailure MenuService::menuAmbiguityFailure(const std::string& component,
                                                       const MenuTraversalContext& context,
                                                       const std::string& detail) {
    const std::string message =
        "Menu path '" + context.fullPath + "' is ambiguous at '" + component + "' (" + detail + ").";
    const std::string hint = "Use a unique menu path or remove duplicate menu items before retrying.";
    if (context.submittedUnitCount < 1)
        return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                        Outcome::RefusalReason::invalidRequest, message, hint,
                                                        std::nullopt, std::nullopt);
    // The hint is lowercased because it continues a sentence: "Observe or dismiss the open menu,
    // then use a unique menu path ...".
    return DesktopActionFailure::partial(
        Outcome::Route::local, context.delivery, Outcome::DispatchUnitCount::make(context.submittedUnitCount),
        message, "Observe or dismiss the open menu, then " + platform::text::lowercased(hint), std::nullopt);
}

void MenuService::rethrowMenuCancellation(std::int64_t submittedUnitCount, const std::string& itemPath,
                                          const DesktopActionOutcome::Delivery& delivery) {
    if (submittedUnitCount < 1)
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::requestCancelled,
            "Menu traversal for '" + itemPath + "' was cancelled before AXPress.",
            "Submit a new request only if the menu action is still wanted.", std::nullopt, std::nullopt);
    // After a press the menu may be open or the action under way, so the outcome is left unknown
    // and the count tells how many presses went out before the cancellation.
    throw DesktopActionFailure::indeterminate(
        Outcome::Route::local, delivery, Outcome::IndeterminateEvidence::completionUnknown,
        Outcome::DispatchUnitCount::make(submittedUnitCount),
        "Menu traversal for '" + itemPath + "' was cancelled after dispatch started.", menuDismissHint,
        std::nullopt);
}

} // namespace tovik::automation
