#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogFileDialogOwningWindow.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogMetadataReader.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSignedDecimal.hpp"
#include "TovikAutomationKit/DialogLocation/TitledWindow.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// On-screen windows only, desktop elements excluded.
constexpr std::uint32_t kDialogWindowListOptions = 17;

// "PID:" (exact case) followed by an optional sign and digits that fit int32.
std::optional<std::int32_t> dialogHintProcessIdentifier(std::string_view hint) {
    constexpr std::string_view prefix = "PID:";
    if (!hint.starts_with(prefix))
        return std::nullopt;
    return dialogSignedDecimal<std::int32_t>(hint.substr(prefix.size()));
}

// A running application with what it answered about itself through the bounded read: one that
// does not answer in time is left out instead of holding up the lookup.
struct DialogHintedApplication {
    std::shared_ptr<platform::workspace::RunningApplication> application;
    DetachedApplicationMetadata metadata;
};

std::vector<DialogHintedApplication> dialogHintedApplications() {
    std::vector<DialogHintedApplication> hinted;
    for (const auto& application : platform::workspace::backend()->runningApplications()) {
        if (!application)
            continue;
        if (const auto metadata =
                DetachedApplicationMetadataCoordinator::answered(application->processIdentifier()))
            hinted.push_back(DialogHintedApplication{application, *metadata});
    }
    return hinted;
}

// "Name (PID:812)", as the application matcher names a candidate.
std::string dialogHintedDescription(const DialogHintedApplication& application) {
    return application.metadata.name.value_or(application.metadata.bundleIdentifier.value_or("Unknown")) +
           " (PID:" + std::to_string(application.application->processIdentifier()) + ")";
}

// The candidates a refusal names, in their order.
std::string dialogJoinedCandidates(const std::vector<std::string>& candidates) {
    std::string joined;
    for (const auto& candidate : candidates)
        joined += (joined.empty() ? "" : ", ") + candidate;
    return joined;
}

} // namespace

bool DialogLocator::isDialogElement(const ulmark::Element& element, const OptionalText& matching) const {
    // A blank title is no title a dialog could be asked for by: an untitled sheet reads as "",
    // and the button test below ignores the title altogether.
    if (matching && isBlankTarget(*matching))
        return false;
    return onReadLane(element, [element, matching](const DialogLocator& service) {
        const DialogElementEvidence evidence = DialogElementClassifier::evidence(element);
        if (DialogElementClassifier::isDialog(evidence, matching, service.dialogTitleHints()))
            return true;
        // A window of unknown kind passes by its buttons only under the very title asked for.
        if (evidence.subrole != "AXUnknown" || !matching || !windowTitleEquals(evidence.title, *matching))
            return false;
        static const std::set<std::string> buttonWords = {"cancel",  "ok",     "open",   "save",      "choose",
                                                          "replace", "export", "import", "don't save"};
        for (const auto& button : service.collectButtons(element)) {
            if (const auto title = button.title();
                title && buttonWords.count(platform::text::lowercased(*title)) != 0)
                return true;
        }
        return false;
    });
}

bool DialogLocator::isFileDialogElement(const ulmark::Element& element) const {
    return onReadLane(element, [element](const DialogLocator& service) {
        return DialogMetadataReader::isFileDialog(
            DialogElementClassifier::evidence(element), service.dialogTitleHints(), [&] {
                DialogMetadataReader::ButtonNames names;
                for (const auto& button : service.collectButtons(element)) {
                    if (const auto title = button.title())
                        names.lowercasedTitles.insert(platform::text::lowercased(*title));
                    if (const auto identifier = button.identifier())
                        names.identifiers.insert(*identifier);
                }
                return names;
            });
    });
}

std::optional<ulmark::Element>
DialogLocator::findDialogUsingCGWindowList(const OptionalText& title, std::optional<std::int32_t> owner,
                                           std::vector<std::string>* partialMatches) const {
    // Two windows of one exact title are two dialogs, neither of which the caller has chosen.
    const std::vector<ulmark::Element> found = dialogsUsingCGWindowList(title, owner, partialMatches, title.has_value());
    if (title && found.size() > 1)
        throw sameTitleRefusal(*title, found);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<ulmark::Element>
DialogLocator::dialogsUsingCGWindowList(const OptionalText& title, std::optional<std::int32_t> owner,
                                        std::vector<std::string>* partialMatches, bool every,
                                        std::vector<std::string>* unanswered) const {
    const auto windows = SystemIdentityResolver::copyWindowList(kDialogWindowListOptions, 0);
    if (!windows)
        return {};
    // The on-screen windows, front to back, with their owners.
    std::vector<TitledWindow> listed;
    std::vector<std::optional<std::int64_t>> numbers;
    for (const auto& window : *windows) {
        const auto ownerPID = SystemIdentityResolver::intValue(window.find(platform::cg::kCGWindowOwnerPID));
        if (!ownerPID || *ownerPID < std::numeric_limits<std::int32_t>::min() ||
            *ownerPID > std::numeric_limits<std::int32_t>::max())
            continue;
        const auto pid = static_cast<std::int32_t>(*ownerPID);
        // The named application's windows alone: another one's matching window, listed first,
        // would otherwise stand in front of it.
        if (owner && pid != *owner)
            continue;
        const auto text = [&window](std::string_view key) {
            const platform::Value* value = window.find(key);
            return value && value->stringValue() ? *value->stringValue() : std::string();
        };
        listed.push_back(TitledWindow{text(platform::cg::kCGWindowName), pid, text(platform::cg::kCGWindowOwnerName)});
        numbers.push_back(SystemIdentityResolver::intValue(window.find(platform::cg::kCGWindowNumber)));
    }
    std::vector<std::int64_t> considered;
    if (title) {
        considered = windowsNamedByTitle(listed, *title, owner, partialMatches);
    } else {
        for (std::int64_t index = 0; index < std::ssize(listed); ++index) {
            for (const auto& hint : dialogTitleHints_) {
                if (platform::text::localizedCaseInsensitiveContains(listed[index].title, hint)) {
                    considered.push_back(index);
                    break;
                }
            }
        }
    }
    std::vector<ulmark::Element> found;
    for (const std::int64_t index : considered) {
        const std::int32_t pid = listed[index].pid;
        const std::string name = listed[index].title;
        std::optional<std::vector<ulmark::Element>> taken;
        try {
            // Every accessibility window of the owner that answers the listed one: two of one
            // title are two candidates, though the window server listed only one of them.
            taken =
                onReadLane(pid,
                           [pid, name, title, every](
                               const DialogLocator& service) -> std::optional<std::vector<ulmark::Element>> {
                               std::vector<ulmark::Element> answering;
                               const auto application = ulmark::Element::application(pid);
                               if (!application)
                                   return answering;
                               const auto accessibilityWindows =
                                   application->windowsWithTimeout(service.targetedDialogSearchTimeout());
                               if (!accessibilityWindows)
                                   return std::nullopt;
                               for (const auto& candidate : *accessibilityWindows) {
                                   if (candidate.title().value_or("") == name ||
                                       service.isDialogElement(candidate, title)) {
                                       answering.push_back(candidate);
                                       if (!every)
                                           break;
                                   }
                               }
                               return answering;
                           });
        } catch (const TovikError& error) {
            // Looking for any application's dialog, one that does not answer is passed over; the
            // one application asked for answers with its time-out.
            if (owner || !error.is<TovikError::Timeout>())
                throw;
        }
        // A window of the title whose owner gives no windows may be a dialog of that title too:
        // beside any other, the caller has not chosen between them.
        if (!taken) {
            if (every && unanswered && title) {
                const std::string application =
                    listed[index].application.empty() ? "process " + std::to_string(pid) : listed[index].application;
                unanswered->push_back(application + " (PID " + std::to_string(pid) + ", window " +
                                      (numbers[index] ? std::to_string(*numbers[index]) : std::string("unaddressable")) +
                                      ")");
            }
            continue;
        }
        for (auto& element : *taken) {
            if (std::find(found.begin(), found.end(), element) == found.end())
                found.push_back(std::move(element));
        }
        if (!every && !found.empty())
            return found;
    }
    return found;
}

std::string DialogLocator::titledDialogDescription(const ulmark::Element& dialog) const {
    const std::int32_t pid = dialog.underlyingElement.pid();
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid);
    const std::string application =
        metadata && metadata->name ? *metadata->name : "process " + std::to_string(pid);
    const auto windowID = onReadLane(dialog, [dialog](const DialogLocator& service) {
        return service.windowIdentityService().getWindowID(
            file_dialog_steps::fileDialogOwningWindowWalk(dialog, 0.5F), 0.5F);
    });
    return application + " (PID " + std::to_string(pid) + ", window " +
           (windowID ? std::to_string(*windowID) : std::string("unaddressable")) + ")";
}

DesktopActionFailure DialogLocator::sameTitleRefusal(const std::string& title,
                                                     const std::vector<std::string>& candidates) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "Several dialogs are titled \"" + title + "\"; none is answered at a guess.",
        "Select one of them by its window's id, or name its application when no other dialog of "
        "that application bears the title.",
        "Dialogs titled so: " + dialogJoinedCandidates(candidates) + ".", std::nullopt);
}

DesktopActionFailure DialogLocator::sameTitleRefusal(const std::string& title,
                                                     const std::vector<ulmark::Element>& dialogs) const {
    std::vector<std::string> described;
    for (const auto& dialog : dialogs)
        described.push_back(titledDialogDescription(dialog));
    return sameTitleRefusal(title, described);
}

std::vector<std::int64_t> windowsNamedByTitle(const std::vector<TitledWindow>& windows,
                                              const std::string& title, std::optional<std::int32_t> named,
                                              std::vector<std::string>* partialMatches,
                                              std::vector<std::int64_t>* holders) {
    if (isBlankTarget(title))
        return {};
    std::vector<std::int64_t> exact;
    std::vector<std::int64_t> holding;
    for (std::int64_t index = 0; index < std::ssize(windows); ++index) {
        if (windowTitleEquals(windows[index].title, title))
            exact.push_back(index);
        else if (windowTitleContains(windows[index].title, title))
            holding.push_back(index);
    }
    if (holders) {
        std::vector<std::int64_t> all = exact;
        all.insert(all.end(), holding.begin(), holding.end());
        std::sort(all.begin(), all.end());
        *holders = std::move(all);
    }
    if (!exact.empty())
        return exact;
    // The named application's one window whose title holds the text counts only as the chooser of
    // a caller's words takes a holder: equal in any case, or beginning with the text as whole
    // words and then only stating more ("Report (2)"), never "Quarterly Report" for "Report".
    static const ControlWordsChooser holderChooser(
        {[](std::string_view text) { return platform::text::caseFolded(text); }},
        [](std::string_view text) { return platform::text::caseFolded(text); });
    const auto ofNamed = [&](std::int64_t index) { return named && windows[index].pid == *named; };
    if (named && std::count_if(holding.begin(), holding.end(), ofNamed) == 1) {
        const std::int64_t only = *std::find_if(holding.begin(), holding.end(), ofNamed);
        if (holderChooser.names(title, windows[only].title))
            return {only};
    }
    if (partialMatches) {
        for (const std::int64_t index : holding) {
            const TitledWindow& window = windows[index];
            std::string described = "\"" + window.title + "\" (" +
                                    (window.application.empty() ? "process " + std::to_string(window.pid)
                                                                : window.application) +
                                    ")";
            if (std::find(partialMatches->begin(), partialMatches->end(), described) == partialMatches->end())
                partialMatches->push_back(std::move(described));
        }
    }
    return {};
}

DesktopActionFailure partialTitleRefusal(const std::string& title,
                                         const std::vector<std::string>& partialMatches) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "No window is titled \"" + title + "\"; the titles of several windows only contain it.",
        "Name the window by its whole title, or name its application when only one of its windows holds the text.",
        "Windows whose titles contain it: " + dialogJoinedCandidates(partialMatches) + ".", std::nullopt);
}

std::shared_ptr<platform::workspace::RunningApplication>
DialogLocator::runningApplication(const std::string& matching) {
    const auto workspace = platform::workspace::backend();
    if (const auto pid = dialogHintProcessIdentifier(matching); pid && *pid > 0)
        return workspace->runningApplication(*pid);
    // Every name holds the empty text and many a space: a blank hint names no application
    // rather than whichever one runs first.
    if (isBlankTarget(matching))
        return nullptr;
    // A bundle identifier equal to the hint, then a name equal to it, exactly and then in any
    // case, over every application: equality alone names an application whose dialog is then
    // answered. "Notes" never names a "Sticky Notes" that runs first, nor "Notes Helper" that
    // begins with it; two equal ones are no choice.
    static const ControlWordsChooser bundles({[](std::string_view text) { return std::string(text); }},
                                             std::nullopt);
    static const ControlWordsChooser names(
        {[](std::string_view text) { return std::string(text); },
         [](std::string_view text) { return platform::text::caseFolded(text); }},
        std::nullopt);
    const std::vector<DialogHintedApplication> hinted = dialogHintedApplications();
    std::vector<std::vector<std::string>> bundleTexts;
    std::vector<std::vector<std::string>> nameTexts;
    for (const auto& application : hinted) {
        bundleTexts.push_back(application.metadata.bundleIdentifier
                                  ? std::vector<std::string>{*application.metadata.bundleIdentifier}
                                  : std::vector<std::string>{});
        nameTexts.push_back(application.metadata.name ? std::vector<std::string>{*application.metadata.name}
                                                      : std::vector<std::string>{});
    }
    for (const auto* tier : {&bundleTexts, &nameTexts}) {
        const auto choice = (tier == &bundleTexts ? bundles : names).choose(matching, *tier);
        if (!choice)
            continue;
        if (const auto position = choice->chosen())
            return hinted[*position].application;
        std::vector<std::string> both;
        for (const std::size_t position : choice->matches)
            both.push_back(dialogHintedDescription(hinted[position]));
        throw TovikError::ambiguousAppIdentifier(matching, both);
    }
    return nullptr;
}

std::vector<std::string> DialogLocator::applicationsResembling(const std::string& hint) {
    std::vector<std::string> resembling;
    if (isBlankTarget(hint))
        return resembling;
    for (const auto& application : dialogHintedApplications()) {
        const auto& name = application.metadata.name;
        if (name && platform::text::caseInsensitiveContains(*name, hint))
            resembling.push_back(dialogHintedDescription(application));
    }
    return resembling;
}

} // namespace tovik::automation
