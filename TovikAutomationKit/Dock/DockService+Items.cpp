/*
 * Reads the running Dock's item list through accessibility and turns it into leaves that can be
 * acted on or into plain item descriptions. For actions, an item is resolved to an element tied to
 * the Dock's process identifier and start identity, and companion checks refuse it when the
 * process or the leaf has changed since. For listings, each child gets a type, a running state and
 * a bundle identifier, the last found by matching its title with running applications and then
 * with bundles in the application folders. Selection by name goes through one shared selector,
 * whose errors are translated here.
 */
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using DockOutcome = DesktopActionOutcome;
using DockLeafCandidate = DeterministicDesktopLeafSelector::Candidate<DockLeafSnapshot>;

constexpr const char* dockBundleIdentifier = "com.apple.dock";

std::string dockHexBits(double value) {
    static constexpr char digits[] = "0123456789abcdef";
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::string text(16, '0');
    // Filled from the last digit backwards, because the lowest four bits are taken first.
    for (auto position = text.rbegin(); position != text.rend(); ++position) {
        *position = digits[bits & 0xFU];
        bits >>= 4U;
    }
    return text;
}

// One refusal serves both a different process identifier and a different start identity, since for
// the caller each means that the Dock must be resolved again.
DesktopActionFailure dockGenerationChanged() {
    return DesktopActionFailure::preDispatchRefusal(
        DockOutcome::Route::local, DockOutcome::RefusalReason::targetUnavailable,
        "Dock changed process generation before dispatch",
        "Resolve the current Dock generation before retrying.", std::nullopt, std::nullopt);
}

// Joins with a comma and a space, so Mail and Notes give "Mail, Notes"; an empty list gives an
// empty text.
std::string joinedDockNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// The Dock's item list: the first "AXList" child of its application element.
std::optional<ulmark::Element> dockItemList(const ulmark::Element& application) {
    const auto children = application.children(false);
    // Unreadable children and a list that is not there both come back as nothing; callers turn
    // that into their own error.
    if (!children)
        return std::nullopt;
    for (const auto& child : *children) {
        if (child.role() == "AXList")
            return child;
    }
    return std::nullopt;
}

// A title that can name a file in a folder and nothing outside it.
bool isDockBundleFileName(const std::string& title) {
    return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos &&
           title.find('\0') == std::string::npos;
}

} // namespace

// The tilde of the last folder is expanded on each call, so the paths handed out can be used
// directly.
std::vector<std::string> DockService::defaultApplicationFolders() {
    std::vector<std::string> folders;
    for (const char* folder :
         {"/Applications", "/System/Applications", "/Applications/Utilities", "~/Applications"})
        folders.push_back(expandedPath(folder));
    return folders;
}

// Returns null when no Dock is running, which every caller must check. Should several processes
// run under the identifier, the first one reported is taken.
std::shared_ptr<platform::workspace::RunningApplication> DockService::findDockRunningApplication() const {
    // The workspace says which applications run under the Dock's identifier: no application is
    // asked, so one that hangs never holds the search.
    const auto docks = platform::workspace::backend()->runningApplications(dockBundleIdentifier);
    return docks.empty() ? nullptr : docks.front();
}

// Collects the children that can be named and hit: those with a title that is not blank and a
// frame that is not empty. A missing list is an error, while a list without usable children gives
// an empty result.
std::vector<DockLeafSnapshot> DockService::dockLeafSnapshots(const ulmark::Element& in) const {
    const auto list = dockItemList(in);
    if (!list)
        throw DockError::dockListNotFound();
    std::vector<DockLeafSnapshot> snapshots;
    const auto children = list->children(false).value_or(std::vector<ulmark::Element>{});
    // The position counts every child, including those skipped below. With an untitled separator
    // between two applications, the applications get 0 and 2.
    for (std::size_t position = 0; position < children.size(); ++position) {
        const auto& child = children[position];
        const auto title = child.title();
        if (!title)
            continue;
        std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*title);
        if (trimmed.empty())
            continue;
        const auto frame = child.frame();
        if (!frame || frame->isEmpty())
            continue;
        // The title is stored trimmed, so selection and messages do not depend on stray
        // whitespace. An unreadable role is replaced by a fixed one, because the snapshot's role
        // is not optional.
        snapshots.push_back(DockLeafSnapshot{child, static_cast<std::int64_t>(position), std::move(trimmed),
                                             child.identifier(), child.role().value_or("AXDockItem"),
                                             child.subrole(), *frame, child.url()});
    }
    return snapshots;
}

// Joins x, y, width and height as exact bit patterns, so even the smallest change of the frame
// gives another text and with it another leaf identity.
std::string DockService::canonicalDockFrame(const platform::Rect& rect) {
    return dockHexBits(rect.origin.x) + ":" + dockHexBits(rect.origin.y) + ":" +
           dockHexBits(rect.size.width) + ":" + dockHexBits(rect.size.height);
}

// Offers each snapshot to the selector under its title and translates the selector's errors. No
// match and an invalid index both become the item-not-found error, while several matches are
// refused with their titles listed. The selection returned carries its own copy of the snapshot's
// data as well as the facts needed for evidence.
DeterministicDesktopLeafSelector::Selection<DockLeafSnapshot>
DockService::selectDockLeaf(const std::string& named, const std::vector<DockLeafSnapshot>& snapshots) const {
    std::vector<DockLeafCandidate> candidates;
    for (const auto& snapshot : snapshots) {
        // The identity adds the URL and the frame to the title, so two items with the same title
        // can still be told apart.
        candidates.push_back(
            DockLeafCandidate{snapshot,
                              snapshot.index,
                              snapshot.title,
                              {snapshot.title},
                              DeterministicDesktopLeafSelector::stableIdentity(
                                  {snapshot.title, snapshot.identifier, snapshot.role, snapshot.subrole,
                                   snapshot.url, canonicalDockFrame(snapshot.frame)})});
    }
    try {
        return DeterministicDesktopLeafSelector::select(named, candidates, true);
    } catch (const DesktopLeafSelectionError& error) {
        switch (error.kind()) {
        case DesktopLeafSelectionError::Kind::notFound:
        case DesktopLeafSelectionError::Kind::invalidIndex:
            throw DockError::itemNotFound(named);
        case DesktopLeafSelectionError::Kind::ambiguous:
            throw DesktopActionFailure::preDispatchRefusal(
                DockOutcome::Route::local, DockOutcome::RefusalReason::invalidRequest,
                "Dock item selector '" + named + "' is ambiguous: " + joinedDockNames(error.candidates()) +
                    ".",
                "Use one of the listed Dock item titles exactly.", std::nullopt, std::nullopt);
        }
        throw;
    }
}

// Throws unless the Dock running now is the one described. The process identifier alone would not
// do, as the system can give the same number to a later process; the start identity settles that.
void DockService::validateDockProcessIdentity(const ApplicationProcessIdentity& identity) const {
    const auto dock = findDockRunningApplication();
    if (!dock || dock->processIdentifier() != identity.processIdentifier)
        throw dockGenerationChanged();
    const auto start = SystemIdentityResolver::processStartIdentity(dock->processIdentifier());
    if (!start || *start != identity.processStartIdentity)
        throw dockGenerationChanged();
}

// Resolves a name to one Dock item and ties it to the process it was read from. The start identity
// is taken before the tree is read and checked again afterwards, so a result never mixes one
// Dock's identity with another's elements.
DockGenerationBoundElement DockService::resolveDockElement(const std::string& appName) const {
    const auto dock = findDockRunningApplication();
    if (!dock)
        throw DockError::dockNotFound();
    const std::int32_t pid = dock->processIdentifier();
    const auto start = SystemIdentityResolver::processStartIdentity(pid);
    // Without a start identity a later check could not notice a restart, so nothing is resolved
    // for action.
    if (!start) {
        throw DesktopActionFailure::preDispatchRefusal(
            DockOutcome::Route::local, DockOutcome::RefusalReason::targetUnavailable,
            "Dock has no stable owner process; refusing to dispatch",
            "Resolve the current Dock generation before retrying.", std::nullopt, std::nullopt);
    }
    const ApplicationProcessIdentity identity{pid, *start};
    const auto application = ulmark::Element::application(*dock);
    // An application element that cannot be had is reported like a missing list, since no items
    // can be read in either case.
    if (!application)
        throw DockError::dockListNotFound();
    const auto selection = selectDockLeaf(appName, dockLeafSnapshots(*application));
    // A Dock that restarted while its tree was read is not acted on.
    validateDockProcessIdentity(identity);
    const DockLeafSnapshot& leaf = selection.candidate.value;
    // Records how the item was chosen and what it looked like, so that validateDockLeafRefresh can
    // compare a later resolution with this one.
    DesktopSelectedLeafEvidence evidence(DesktopSelectedLeafEvidence::Kind::dockItem,
                                         selection.normalizedSelector, selection.matchKind,
                                         DesktopActionTargetReceipt{pid, *start, std::nullopt}, leaf.index,
                                         leaf.title, leaf.identifier, leaf.role, leaf.subrole, leaf.frame,
                                         selection.candidateSetSHA256, selection.candidateCount, 1, false);
    return DockGenerationBoundElement{identity, leaf.element, std::move(evidence)};
}

// Compares two resolutions of the same name: the process, the element and the leaf recorded in the
// evidence must all agree. A name that now leads to another item is refused, even though it
// resolved without error.
void DockService::validateDockLeafRefresh(const DockGenerationBoundElement& expected,
                                          const DockGenerationBoundElement& refreshed,
                                          const std::string& appName) const {
    if (expected.identity == refreshed.identity && expected.element == refreshed.element &&
        expected.evidence.hasSameResolvedLeaf(refreshed.evidence))
        return;
    throw DesktopActionFailure::preDispatchRefusal(
        DockOutcome::Route::local, DockOutcome::RefusalReason::targetUnavailable,
        "Dock item '" + appName + "' changed identity or order before dispatch.",
        "Refresh the Dock inventory before retrying.", std::nullopt, std::nullopt);
}

// Finds the element alone, without evidence and without tying it to a process generation. A caller
// that is going to press the item and needs those guarantees uses resolveDockElement.
ulmark::Element DockService::findDockElement(const std::string& appName) const {
    const auto dock = findDockRunningApplication();
    if (!dock)
        throw DockError::dockNotFound();
    const auto application = ulmark::Element::application(*dock);
    if (!application)
        throw DockError::dockListNotFound();
    return selectDockLeaf(appName, dockLeafSnapshots(*application)).candidate.value.element;
}

// The first rule that fits decides. Role and subrole come before the title, so a folder item
// titled "Trash" stays a folder.
DockItemType DockService::determineItemType(const std::string& role, const std::string& subrole,
                                            const std::string& title) {
    if (role == "AXSeparator" || subrole == "AXSeparator")
        return DockItemType::separator;
    if (subrole == "AXApplicationDockItem")
        return DockItemType::application;
    if (subrole == "AXFolderDockItem")
        return DockItemType::folder;
    if (subrole == "AXFileDockItem")
        return DockItemType::file;
    if (subrole == "AXURLDockItem")
        return DockItemType::url;
    if (subrole == "AXMinimizedWindowDockItem")
        return DockItemType::minimizedWindow;
    // The title is consulted only when no known subrole fits. "Trash" and "BIN" both give the
    // trash, as case is ignored, and any other title gives unknown.
    const std::string lowered = platform::text::lowercased(title);
    if (lowered == "trash" || lowered == "bin")
        return DockItemType::trash;
    return DockItemType::unknown;
}

// Gathers the metadata of the running applications that answer. Asking them takes time, so
// listDockItemsImpl calls this once and hands the result on.
std::vector<DetachedApplicationMetadata> DockService::answeredApplications() {
    // One that does not answer in time is passed over like one without a name, rather than
    // waited for.
    std::vector<DetachedApplicationMetadata> applications;
    for (const auto& application : platform::workspace::backend()->runningApplications()) {
        if (auto metadata = DetachedApplicationMetadataCoordinator::answered(application->processIdentifier()))
            applications.push_back(std::move(*metadata));
    }
    return applications;
}

// Asks all running applications on each call; for several titles in a row, use the overload that
// takes the gathered list.
std::optional<std::string> DockService::findBundleIdentifier(const std::string& for_) const {
    return findBundleIdentifier(for_, answeredApplications());
}

// Looks for the title first among the running applications and, only if none has that name, for a
// bundle of that name in the application folders. Nothing is returned for a blank title, for a
// name shared by different identifiers, or when both searches find nothing.
std::optional<std::string>
DockService::findBundleIdentifier(const std::string& for_,
                                  const std::vector<DetachedApplicationMetadata>& running) const {
    // Every name holds the empty title and many a space: a blank title would name whichever
    // application runs first.
    if (platform::text::trimmingWhitespacesAndNewlines(for_).empty())
        return std::nullopt;
    // Only a name equal to the title answers for the item: "Notes" is never "Sticky Notes", nor
    // "Mail" "Mailplane", nor "Xcode" an "Xcode 2" that only states more; equal names that run
    // under two identifiers leave the item's unknown rather than guessed.
    static const ControlWordsChooser chooser({[](std::string_view text) { return std::string(text); }},
                                             std::nullopt);
    // Runs parallel to the applications. One without a name gets an empty entry and is not
    // dropped, because the chooser's matches are used below as positions in the running list.
    std::vector<std::vector<std::string>> names;
    for (const auto& application : running)
        names.push_back(application.name ? std::vector<std::string>{*application.name}
                                         : std::vector<std::string>{});
    if (const auto choice = chooser.choose(for_, names)) {
        const std::optional<std::string>& first = running[choice->matches.front()].bundleIdentifier;
        // All matches must share one identifier. Two running copies of com.example.notes give that
        // identifier, while com.example.mail beside com.other.mail gives none, and the folders are
        // then not tried either.
        for (const std::size_t position : choice->matches)
            if (running[position].bundleIdentifier != first)
                return std::nullopt;
        return first;
    }
    // Another process's title only ever names one entry of a folder.
    if (!isDockBundleFileName(for_))
        return std::nullopt;
    // "Notes" becomes "Notes.app", while a title that already ends in ".app" is used as it is.
    const std::string file = for_.ends_with(".app") ? for_ : for_ + ".app";
    for (const auto& folder : applicationFolders_) {
        const std::string path = platform::fs::join(folder, file);
        if (!platform::fs::itemExists(path))
            continue;
        // A path that exists but is no bundle does not end the search. The first folder that holds
        // a bundle of the name does, so the order of the folders decides between two copies.
        if (const auto bundle = platform::Bundle::make(path))
            return bundle->bundleIdentifier();
    }
    return std::nullopt;
}

// Describes one child of the Dock's list. Nothing is returned for a separator unless all items are
// asked for. A null applications pointer makes the bundle lookup gather the running applications
// itself, which is costly when repeated for each item.
std::optional<DockItem> DockService::makeDockItem(const ulmark::Element& from, std::int64_t index,
                                                  bool includeAll,
                                                  const std::vector<DetachedApplicationMetadata>* applications) const {
    const auto role = from.role();
    const auto title = from.title();
    const auto subrole = from.subrole();
    // Attributes that cannot be read count as empty texts, which fit none of the rules and so lead
    // to the unknown type.
    const DockItemType type = determineItemType(role.value_or(""), subrole.value_or(""), title.value_or(""));
    if (type == DockItemType::separator && !includeAll)
        return std::nullopt;
    // Both stay unset for anything but an application item. An unset running state means not
    // known, which is different from not running.
    std::optional<bool> running;
    std::optional<std::string> bundleIdentifier;
    if (type == DockItemType::application) {
        if (const auto value = from.rawAttributeValue("AXIsApplicationRunning"))
            running = value->boolValue();
        if (title && !title->empty())
            bundleIdentifier =
                applications ? findBundleIdentifier(*title, *applications) : findBundleIdentifier(*title);
    }
    return DockItem{index,           title.value_or(""), type, running, std::move(bundleIdentifier),
                    from.position(), from.size()};
}

// Lists the children in Dock order. Each index is the child's place among all children, so leaving
// separators out makes gaps: an application, a separator and the trash give 0 and 2.
std::vector<DockItem> DockService::listDockItemsImpl(bool includeAll) const {
    const auto dock = findDockRunningApplication();
    if (!dock)
        throw TovikError::operationError("Dock application not found or not running.");
    const auto application = ulmark::Element::application(*dock);
    // A missing application element and a missing list are reported alike, since neither leaves
    // anything to list.
    const auto list = application ? dockItemList(*application) : std::nullopt;
    if (!list)
        throw TovikError::operationError("Dock item list not found.");
    std::vector<DockItem> items;
    const auto children = list->children(false).value_or(std::vector<ulmark::Element>{});
    // The applications are asked what they are once for the whole list.
    const auto running = answeredApplications();
    for (std::size_t position = 0; position < children.size(); ++position) {
        if (auto item =
                makeDockItem(children[position], static_cast<std::int64_t>(position), includeAll, &running))
            items.push_back(std::move(*item));
    }
    return items;
}

// Finds one item by name for reporting, not for pressing. Separators are left out before the
// selection, and the result is a copy of the item as it was listed.
DockItem DockService::findDockItemImpl(const std::string& name) const {
    std::vector<DeterministicDesktopLeafSelector::Candidate<DockItem>> candidates;
    for (auto& item : listDockItemsImpl(false)) {
        // A missing position stays missing and is not written as 0,0, which would make it look
        // like an item at the screen's origin.
        const auto point = [](const std::optional<platform::Point>& p) -> std::optional<std::string> {
            if (!p)
                return std::nullopt;
            return platform::text::describe(p->x) + "," + platform::text::describe(p->y);
        };
        const auto extent = [](const std::optional<platform::Size>& s) -> std::optional<std::string> {
            if (!s)
                return std::nullopt;
            return platform::text::describe(s->width) + "," + platform::text::describe(s->height);
        };
        std::string identity = DeterministicDesktopLeafSelector::stableIdentity(
            {item.title, std::string(platform::rawValue(item.itemType)), item.bundleIdentifier,
             point(item.position), extent(item.size)});
        // Index and title are copied out first, because the item is moved into the candidate
        // before they are used.
        const std::int64_t index = item.index;
        std::string title = item.title;
        candidates.push_back({std::move(item), index, title, {title}, std::move(identity)});
    }
    try {
        return DeterministicDesktopLeafSelector::select(name, candidates, true).candidate.value;
    } catch (const DesktopLeafSelectionError& error) {
        // An ambiguous name is invalid input here, where selectDockLeaf reports a refusal, because
        // no action is under way that could be refused.
        switch (error.kind()) {
        case DesktopLeafSelectionError::Kind::notFound:
        case DesktopLeafSelectionError::Kind::invalidIndex:
            throw DockError::itemNotFound(name);
        case DesktopLeafSelectionError::Kind::ambiguous:
            throw TovikError::invalidInput("Dock item selector '" + name +
                                           "' is ambiguous: " + joinedDockNames(error.candidates()) + ". " +
                                           "Use one of the listed Dock item titles exactly.");
        }
        throw;
    }
}

} // namespace tovik::automation
