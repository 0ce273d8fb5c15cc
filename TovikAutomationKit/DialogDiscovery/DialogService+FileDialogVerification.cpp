#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/DialogElementClassifier.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogError.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogFileDialogOwningWindow.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogTraversal.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

// The proof that a save panel wrote the file where it was asked to, and the one "Replace" press
// that an overwrite confirmation in the panel's exact window may need before it does.

namespace tovik::automation {

namespace {

using OverwriteCandidate = DialogService::OverwriteConfirmationCandidate;

const std::string kFreshOverwriteHint = "List the dialog again and prepare a fresh exact action.";
const std::string kObserveOverwriteHint = "Observe the exact file dialog before retrying.";
const std::string kLeftOpenConfirmation =
    "File dialog already shows an overwrite confirmation that this save did not raise.";
const std::string kAnswerLeftOpenConfirmation =
    "Answer or cancel the confirmation the file dialog shows before saving again.";

DesktopActionFailure overwriteRefusal(std::string message, std::string hint = kFreshOverwriteHint,
                                      std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::move(cause), std::nullopt);
}

bool namesNoFile(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Nanoseconds since 1970 of a wall-clock instant, `slack` seconds earlier.
std::int64_t savedFileThreshold(platform::Date since, double slack) {
    return std::llround((since.timeIntervalSince1970() - slack) * 1e9);
}

std::int64_t savedFileNanoseconds(const platform::fs::FileTimestamp& time) {
    return time.seconds * 1'000'000'000 + time.nanoseconds;
}

bool savedFileExists(const std::string& path) {
    return !namesNoFile(path) && platform::fs::itemExists(path);
}

// What a save wrote at `path`, looked at itself: a link is timed by its own status, never by a
// file another program writes through it. Only a regular file counts, or a directory where the
// destination names one (a document package).
std::optional<platform::fs::FileStatus> savedEntryStatus(const std::string& path, bool directoryCounts) {
    if (namesNoFile(path))
        return std::nullopt;
    try {
        platform::fs::FileStatus status = platform::fs::statusAt(AT_FDCWD, path);
        if (status.type == platform::fs::FileType::regular ||
            (directoryCounts && status.type == platform::fs::FileType::directory))
            return status;
    } catch (...) {
    }
    return std::nullopt;
}

// Its content modification time at or after `since` minus 2 s.
bool savedEntryChangedSince(const platform::fs::FileStatus& status, platform::Date since) {
    return savedFileNanoseconds(status.modificationTime) >= savedFileThreshold(since, 2);
}

// The name a save of `expected` writes: that name, or the panel's numbered variant of it
// ("<base> <n>", then the extension) when the name is taken. Any other name, however alike, is
// some other file.
bool isSavedFileName(const std::string& name, const std::string& expected) {
    if (name == expected)
        return true;
    const std::string stem = file_dialog_steps::fileDialogBaseName(expected) + " ";
    const auto extension = file_dialog_steps::fileDialogPathExtension(expected);
    const std::string suffix = extension ? "." + *extension : "";
    if (name.size() <= stem.size() + suffix.size() || !name.starts_with(stem) || !name.ends_with(suffix))
        return false;
    const std::string_view number =
        std::string_view(name).substr(stem.size(), name.size() - stem.size() - suffix.size());
    return number.front() != '0' &&
           std::all_of(number.begin(), number.end(), [](char digit) { return digit >= '0' && digit <= '9'; });
}

// A name given without an extension, as the application completed it: the name, a dot and one
// extension ("final" saved as "final.txt").
bool completesSavedFileName(const std::string& name, const std::string& expected) {
    if (file_dialog_steps::fileDialogPathExtension(expected) || !name.starts_with(expected + "."))
        return false;
    const std::string extension = name.substr(expected.size() + 1);
    return !extension.empty() && extension.find('.') == std::string::npos;
}

// The newest visible entry of the directory that a save of `expectedName` writes and that
// changed since `startedAt` minus 2 s; entries are looked at without following links, and only a
// regular file (or a directory, when `directoryCounts`) is one. In a directory every user writes
// into, only the effective user's own entries count, and an entry of `passedOver` still showing
// the stamps it had there never does.
std::optional<std::string>
findRecentlyWrittenFile(const std::string& in, const std::string& expectedName, platform::Date startedAt,
                        bool ownEntriesOnly, bool directoryCounts,
                        const std::map<std::string, platform::fs::FileStatus>& passedOver) {
    try {
        const platform::fs::UniqueFd directory = platform::fs::openDirectory(in);
        const std::int64_t threshold = savedFileThreshold(startedAt, 2);
        const std::uint32_t user = platform::fs::effectiveUserID();
        std::optional<std::string> best;
        std::int64_t bestTime = 0;
        for (const auto& name : platform::fs::listDirectory(directory.get(), in)) {
            if (name.starts_with(".") || !isSavedFileName(name, expectedName))
                continue;
            platform::fs::FileStatus status;
            try {
                status = platform::fs::statusAt(directory.get(), name);
            } catch (...) {
                continue;
            }
            const std::int64_t modified = savedFileNanoseconds(status.modificationTime);
            const bool saved = status.type == platform::fs::FileType::regular ||
                               (directoryCounts && status.type == platform::fs::FileType::directory);
            if (!saved || modified < threshold || (ownEntriesOnly && status.owner != user))
                continue;
            if (const auto before = passedOver.find(name);
                before != passedOver.end() && before->second.hasSameStamps(status))
                continue;
            if (!best || modified > bestTime) {
                best = platform::fs::join(in, name);
                bestTime = modified;
            }
        }
        return best;
    } catch (...) {
        return std::nullopt;
    }
}

// The entries of `in` under a name a save of `expectedName` writes, each as it is now.
std::map<std::string, platform::fs::FileStatus> savedFileNameEntries(const std::string& in,
                                                                     const std::string& expectedName) {
    std::map<std::string, platform::fs::FileStatus> entries;
    try {
        const platform::fs::UniqueFd directory = platform::fs::openDirectory(in);
        for (const auto& name : platform::fs::listDirectory(directory.get(), in)) {
            if (name.starts_with(".") || !isSavedFileName(name, expectedName))
                continue;
            try {
                entries.emplace(name, platform::fs::statusAt(directory.get(), name));
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return entries;
}

// The first of `directories` that holds a recent save of `expectedName`.
std::optional<std::string> fallbackFindRecentlyWrittenFile(const std::vector<std::string>& directories,
                                                           const std::string& expectedName,
                                                           platform::Date startedAt) {
    for (const auto& candidate : directories) {
        const std::string directory = platform::fs::standardizedPath(candidate);
        if (!platform::fs::itemExists(directory))
            continue;
        const bool shared = directory == "/tmp" || directory == "/private/tmp";
        if (auto found = findRecentlyWrittenFile(directory, expectedName, startedAt, shared, false, {}))
            return found;
    }
    return std::nullopt;
}

std::string savedFileDirectory(const std::string& path) {
    return platform::fs::resolvingSymlinksInPath(
        platform::fs::standardizedPath(platform::fs::deletingLastPathComponent(path)));
}

bool looksLikeDialogWindow(const ulmark::Element& window) {
    const std::string subrole = window.subrole().value_or("");
    if (subrole == "AXDialog" || subrole == "AXSystemDialog" || subrole == "AXAlert")
        return true;
    if (platform::text::localizedCaseInsensitiveContains(window.roleDescription().value_or(""), "dialog"))
        return true;
    const std::string identifier = window.identifier().value_or("");
    return identifier.find("NSOpenPanel") != std::string::npos ||
           identifier.find("NSSavePanel") != std::string::npos;
}

bool matchesRetainedWindow(const WindowMutationIdentity& identity, const platform::Rect& bounds,
                           const UIAutomationTarget::ExactWindow& retained) {
    return identity.hasSameStableReceipt(retained.identity()) &&
           platform::exactlyEqualBounds(bounds, retained.bounds());
}

struct OwnedOverwriteButtons {
    std::vector<ulmark::Element> buttons;
    bool readable = true;
};

// The children of `element` that belong to `dialog` itself: a nested dialog owns its own controls.
DialogService::ChildReading dialogOwnedChildren(const ulmark::Element& dialog,
                                                const ulmark::Element& element) {
    if (!(element == dialog) && DialogElementClassifier::hasIntrinsicDialogRole(
                                    element.role().value_or(""), element.subrole().value_or("")))
        return {};
    return DialogService::traversalChildren(element);
}

// The enabled pressable buttons titled Replace that the dialog itself owns.
OwnedOverwriteButtons ownedOverwriteButtons(const ulmark::Element& dialog) {
    OwnedOverwriteButtons owned;
    DialogTraversal::visitUniqueDepthFirst(
        dialog,
        [&](const ulmark::Element& element) {
            DialogService::ChildReading reading = dialogOwnedChildren(dialog, element);
            owned.readable = owned.readable && reading.readable;
            return std::move(reading.elements);
        },
        [&](const ulmark::Element& element) {
            if (element.role() == "AXButton" && element.isEnabled() == true &&
                DialogService::supportsAXPress(element) &&
                DialogService::normalizedButtonText(element.title().value_or("")) == "replace")
                owned.buttons.push_back(element);
            return false;
        });
    return owned;
}

// Whether the dialog itself owns a button that speaks of replacing, enabled or not and in
// whatever words ("Replace", "Replace File"): such a dialog is an overwrite confirmation still
// waiting for its answer, even when it holds nothing this service would press.
bool ownsReplacingButton(const ulmark::Element& dialog) {
    bool found = false;
    DialogTraversal::visitUniqueDepthFirst(
        dialog, [&](const ulmark::Element& element) { return dialogOwnedChildren(dialog, element).elements; },
        [&](const ulmark::Element& element) {
            found = element.role() == "AXButton" &&
                    DialogService::normalizedButtonText(element.title().value_or("")).find("replace") !=
                        std::string::npos;
            return found;
        });
    return found;
}

} // namespace

DialogService::OptionalText DialogService::expectedSavedBaseName(const OptionalText& filename,
                                                                 const OptionalText& expectedPath) {
    const OptionalText& source = filename ? filename : expectedPath;
    if (!source)
        return std::nullopt;
    return file_dialog_steps::fileDialogBaseName(*source);
}

DialogService::OptionalText DialogService::documentPathForApp(const OptionalText& appName) const {
    const auto running = appName ? runningApplication(*appName) : nullptr;
    const auto application = running ? ulmark::Element::application(*running) : std::nullopt;
    if (!application)
        return std::nullopt;
    std::vector<ulmark::Element> candidates;
    if (auto main = application->mainWindow())
        candidates.push_back(*std::move(main));
    if (auto focused = application->focusedWindow())
        candidates.push_back(*std::move(focused));
    const auto windows = application->withMessagingTimeout(
        2.0F, [](const ulmark::Element& scoped) { return scoped.windows(); });
    for (const auto& window : windows.value_or(std::vector<ulmark::Element>{}))
        candidates.push_back(window);
    for (const auto& candidate : candidates) {
        if (looksLikeDialogWindow(candidate))
            continue;
        const auto document = candidate.attribute(ulmark::Attribute<std::string>("AXDocument"));
        if (!document || document->empty())
            continue;
        if (document->starts_with("file://")) {
            if (const auto url = platform::Url::make(*document); url && url->isFileURL())
                return url->path();
        }
        return document;
    }
    return std::nullopt;
}

std::optional<DialogService::SavedFileVerification>
DialogService::pollSavedFile(const SavedFileVerificationRequest& request,
                             std::optional<SavedFileVerification>& elsewhere) const {
    const auto seconds =
        platform::nanosecondsFromSeconds(request.timeout).value_or(std::chrono::nanoseconds::zero());
    // The window opens before the action that should write the file, not when the search starts:
    // the time spent pressing and confirming is part of it. Typing a long path may use it up
    // before Save; the search still goes on a moment after the press, so that an application
    // writing right then is found, and one whole pass runs whatever the deadline.
    const auto deadline =
        std::max(request.startedOn + seconds, request.pressedOn + kSavedFileSearchAfterPress);
    const FileDialogDestination& destination = request.destination;
    const OptionalText& expectedName = destination.entryName();
    const OptionalText expectedPath = request.expectedPath();
    const bool directoryCounts = destination.entryIsDirectory();
    std::optional<platform::ContinuousClock::time_point> lastScan;
    for (;;) {
        if (const auto document = request.appName ? documentPathForApp(request.appName) : std::nullopt) {
            const std::string name = platform::fs::lastPathComponent(*document);
            const bool inFolder =
                destination.folder() && savedFileDirectory(*document) == *destination.folder();
            // The application's own document may carry the extension it completed a bare name
            // with; a file of that name some other program wrote never counts for it.
            const bool named = !expectedName || isSavedFileName(name, *expectedName) ||
                               (inFolder && completesSavedFileName(name, *expectedName));
            const auto status = named ? savedEntryStatus(*document, directoryCounts) : std::nullopt;
            if (status && (savedEntryChangedSince(*status, request.startedAt) ||
                           (request.priorDocumentPath && *document != *request.priorDocumentPath))) {
                SavedFileVerification found{*document, "document_path"};
                // A document in another folder is not the save asked for, and must not stand in
                // for a "Replace" confirmation that still holds that save back.
                if (!destination.folder() || inFolder)
                    return found;
                elsewhere = std::move(found);
            }
        }
        // An old file at the expected path proves nothing: a "Replace" confirmation may still be
        // holding the save back.
        if (expectedPath) {
            if (const auto status = savedEntryStatus(*expectedPath, directoryCounts);
                status && savedEntryChangedSince(*status, request.startedAt))
                return SavedFileVerification{*expectedPath, "expected_path"};
        }
        const auto now = discoveryReaders_->now();
        if (!lastScan || now - *lastScan > std::chrono::milliseconds(500)) {
            if (!request.expectedPathTaken) {
                if (auto found = numberedSavedFile(request))
                    return found;
            }
            lastScan = now;
        }
        if (!(discoveryReaders_->now() < deadline))
            return std::nullopt;
        file_dialog_steps::fileDialogWait(*this, std::chrono::milliseconds(125));
    }
}

std::optional<DialogService::SavedFileVerification>
DialogService::numberedSavedFile(const SavedFileVerificationRequest& request) const {
    const FileDialogDestination& destination = request.destination;
    if (!destination.folder() || !destination.entryName())
        return std::nullopt;
    if (auto found =
            findRecentlyWrittenFile(*destination.folder(), *destination.entryName(), request.startedAt, false,
                                    destination.entryIsDirectory(), request.passedOver))
        return SavedFileVerification{*found, "expected_directory_scan"};
    return std::nullopt;
}

std::optional<DialogService::SavedFileVerification>
DialogService::savedFileOutsideTheSearch(const SavedFileVerificationRequest& request,
                                         const std::optional<SavedFileVerification>& elsewhere) const {
    if (elsewhere)
        return elsewhere;
    // Other folders are looked in only when the request named none: a file of that name there is
    // no proof of a save that was asked to land in a folder of its own.
    const OptionalText& expectedName = request.destination.entryName();
    if (request.destination.folder() || !expectedName)
        return std::nullopt;
    if (auto found = fallbackFindRecentlyWrittenFile(discoveryReaders_->savedFileFallbackDirectories(),
                                                     *expectedName, request.startedAt))
        return SavedFileVerification{*found, "fallback_search"};
    return std::nullopt;
}

DialogError DialogService::savedFileNotFound(const SavedFileVerificationRequest& request) {
    const OptionalText expectedPath = request.expectedPath();
    if (request.expectedBaseName)
        return DialogError::fileVerificationFailed(
            expectedPath.value_or("(unknown directory; name prefix: " + *request.expectedBaseName + ")"));
    return DialogError::fileVerificationFailed(expectedPath.value_or("(unknown path)"));
}

DialogService::SavedFileVerification
DialogService::verifySavedFile(const SavedFileVerificationRequest& request) const {
    std::optional<SavedFileVerification> elsewhere;
    if (auto found = pollSavedFile(request, elsewhere))
        return *std::move(found);
    if (auto found = savedFileOutsideTheSearch(request, elsewhere))
        return *std::move(found);
    throw savedFileNotFound(request);
}

void DialogService::recordSavedFileVerification(const CompletedSavedFileVerification& verification,
                                                const FileDialogDestination& destination,
                                                std::map<std::string, std::string>& details) {
    const std::string& found = verification.verification.path;
    const OptionalText expectedPath = expectedSavedPath(destination);
    details["saved_path"] = found;
    details["saved_path_exists"] = "true";
    details["saved_path_verified"] = "true";
    details["saved_path_found_via"] = verification.verification.foundVia;
    if (verification.overwriteConfirmed)
        details["overwrite_confirmed"] = "true";
    if (expectedPath) {
        details["saved_path_matches_expected"] = found == *expectedPath ? "true" : "false";
        if (found != *expectedPath)
            details["saved_path_expected"] = *expectedPath;
    }
    enforceExpectedDirectoryIfNeeded(found, destination, details);
}

void DialogService::enforceExpectedDirectoryIfNeeded(const std::string& actualSavedPath,
                                                     const FileDialogDestination& destination,
                                                     std::map<std::string, std::string>& details) {
    if (!destination.folder())
        return;
    const std::string& expectedDirectory = *destination.folder();
    const std::string actualDirectory = savedFileDirectory(actualSavedPath);
    details["saved_path_expected_directory"] = expectedDirectory;
    details["saved_path_directory"] = actualDirectory;
    details["saved_path_matches_expected_directory"] =
        expectedDirectory == actualDirectory ? "true" : "false";
    if (expectedDirectory != actualDirectory)
        throw DialogError::fileSavedToUnexpectedDirectory(expectedDirectory, actualDirectory,
                                                          actualSavedPath);
}

DialogService::CompletedSavedFileVerification
DialogService::verifySavedFileAfterAction(const SavedFileVerificationRequest& request,
                                          DesktopActionSequenceAccumulator& actionSequence) {
    std::optional<SavedFileVerification> elsewhere;
    if (auto found = pollSavedFile(request, elsewhere))
        return CompletedSavedFileVerification{*std::move(found), false, request.retainedTarget};
    // What lies under the name and its numbered variants before any answer: after Replace, a
    // numbered variant the application writes counts, but not one another program wrote while
    // the confirmation waited.
    std::map<std::string, platform::fs::FileStatus> passedOver;
    if (request.destination.folder() && request.destination.entryName())
        passedOver = savedFileNameEntries(*request.destination.folder(), *request.destination.entryName());
    // Read before the answer: the application may write the file inside the press, and the press
    // may return seconds later, so an instant read after it could already be past the write.
    const platform::Date answeredFrom = discoveryReaders_->wallClock();
    const auto pressed = clickReplaceIfPresent(request.retainedTarget, request.destination);
    if (!pressed) {
        // No confirmation holds the save back: the application may have numbered the name itself.
        if (request.expectedPathTaken) {
            if (auto found = numberedSavedFile(request))
                return CompletedSavedFileVerification{*std::move(found), false, request.retainedTarget};
        }
        if (auto found = savedFileOutsideTheSearch(request, elsewhere))
            return CompletedSavedFileVerification{*std::move(found), false, request.retainedTarget};
        throw savedFileNotFound(request);
    }
    if (!pressed->targetWindowIdentity || !pressed->targetWindowBounds)
        throw overwriteRefusal("Overwrite confirmation returned without its exact window receipt.",
                               kObserveOverwriteHint);
    const UIAutomationTarget::ExactWindow confirmation(*pressed->targetWindowIdentity,
                                                       *pressed->targetWindowBounds, std::nullopt);
    UIAutomationTarget::ExactWindow target = coalescedOverwriteTarget(request.retainedTarget, confirmation);
    if (pressed->outcome)
        actionSequence.record(DesktopActionSequenceAccumulator::Step::outcome(*pressed->outcome));
    SavedFileVerificationRequest again = request;
    again.startedAt = answeredFrom;
    again.startedOn = discoveryReaders_->now();
    again.pressedOn = again.startedOn;
    // Answered: nothing holds a numbered variant back any more, save one that was already there.
    again.expectedPathTaken = false;
    again.passedOver = std::move(passedOver);
    again.retainedTarget = target;
    return CompletedSavedFileVerification{verifySavedFile(again), true, std::move(target)};
}

DialogService::RetainedFileDialogWindowObservation
DialogService::retainedFileDialogWindowObservation(const UIAutomationTarget::ExactWindow& target) const {
    const WindowMutationIdentity& retained = target.identity();
    const std::string owner = "PID:" + std::to_string(retained.ownerProcessIdentifier);
    const ServiceApplicationInfo application = applicationService_->findApplication(owner);
    if (application.processIdentity() != retained.processIdentity())
        throw overwriteRefusal("File-dialog owner changed process generation before overwrite confirmation.");
    std::vector<ServiceWindowInfo> listed = applicationService_->listWindows(owner, 0.5F).data.windows;
    std::vector<const ServiceWindowInfo*> same;
    for (const auto& window : listed) {
        if (window.windowID == retained.windowID)
            same.push_back(&window);
    }
    const auto window =
        same.size() == 1 && same.front()->mutationIdentity &&
                matchesRetainedWindow(*same.front()->mutationIdentity, same.front()->bounds, target)
            ? provenDialogWindow(*same.front(), retained.processIdentity())
            : std::nullopt;
    if (!window)
        throw overwriteRefusal("File-dialog exact window receipt changed before overwrite confirmation.");
    return RetainedFileDialogWindowObservation{*window, std::move(listed)};
}

std::vector<DialogService::OverwriteConfirmationCandidate>
DialogService::overwriteConfirmationCandidates(const UIAutomationTarget::ExactWindow& retainedTarget,
                                               std::optional<ulmark::Element>& observedWindow) const {
    const WindowMutationIdentity& retained = retainedTarget.identity();
    const RetainedFileDialogWindowObservation observation =
        retainedFileDialogWindowObservation(retainedTarget);
    const std::vector<ServiceWindowInfo>& listed = observation.listedWindows;
    observedWindow = observation.window;
    std::vector<OverwriteCandidate> found;
    const FreshDialogElements fresh =
        freshDialogElements(observation.window, retained.processIdentity(), std::nullopt);
    for (const auto& dialog : fresh.structuralDialogs) {
        const OwnedOverwriteButtons owned = ownedOverwriteButtons(dialog);
        if (!owned.readable)
            throw overwriteRefusal(
                "Overwrite confirmation controls became unreadable before Replace dispatch.");
        if (owned.buttons.empty())
            continue;
        if (owned.buttons.size() > 1)
            throw overwriteRefusal("Overwrite confirmation contains multiple eligible Replace controls.");
        const auto pid = dialog.pid();
        if (!pid || *pid != retained.ownerProcessIdentifier)
            throw overwriteRefusal(
                "Overwrite confirmation does not belong to the retained file-dialog process.");
        UIAutomationTarget::ExactWindow target = retainedTarget;
        // A confirmation inside a sheet panel is owned by the window that holds the sheet.
        if (const auto windowID = windowIdentityService_->getWindowID(
                file_dialog_steps::fileDialogOwningWindow(dialog, 0.5F), 0.5F)) {
            std::vector<const ServiceWindowInfo*> holding;
            for (const auto& listedWindow : listed) {
                if (listedWindow.windowID == static_cast<std::int64_t>(*windowID))
                    holding.push_back(&listedWindow);
            }
            if (holding.size() != 1)
                throw overwriteRefusal("Overwrite confirmation window identity is incomplete or ambiguous.");
            target = coalescedOverwriteTarget(
                retainedTarget, UIAutomationTarget::ExactWindow(*holding.front(), std::nullopt));
        }
        found.push_back(OverwriteCandidate{std::move(target), dialog, owned.buttons.front()});
    }
    return found;
}

std::string DialogService::fileDialogConfirmationDescription(const ulmark::Element& confirmation,
                                                             const ulmark::Element& panelWindow) const {
    std::string text;
    for (const auto& part : overwriteConfirmationTexts(confirmation, panelWindow))
        text += (text.empty() ? "" : " ") + part;
    const OptionalText shown = fileDialogShownDirectory(panelWindow);
    return (text.empty() ? std::string("(the confirmation shows no text)") : text) +
           (shown ? " (the file dialog shows " + *shown + ")"
                  : " (the file dialog shows no readable folder)");
}

void DialogService::requireNoOverwriteConfirmationIn(const ulmark::Element& panel) const {
    // The panel itself may be the confirmation: a sheet with Cancel and Replace reads as a panel.
    std::optional<ulmark::Element> confirmation;
    DialogTraversal::visitUniqueDepthFirst(
        panel,
        [](const ulmark::Element& element) { return DialogService::traversalChildren(element).elements; },
        [&](const ulmark::Element& element) {
            if (!(element == panel) && !DialogElementClassifier::hasIntrinsicDialogRole(
                                           element.role().value_or(""), element.subrole().value_or("")))
                return false;
            if (!ownsReplacingButton(element))
                return false;
            confirmation = element;
            return true;
        });
    if (!confirmation)
        return;
    const std::string description = fileDialogConfirmationDescription(*confirmation, panel);
    logger_.error("File dialog already shows an overwrite confirmation: {}", description);
    throw overwriteRefusal(kLeftOpenConfirmation, kAnswerLeftOpenConfirmation, description);
}

void DialogService::requireNoOverwriteConfirmationShown(const UIAutomationTarget::ExactWindow& retainedTarget,
                                                        const ulmark::Element& panel) const {
    // Told apart by their place, not by their words: any dialog in the panel's window other than
    // the panel itself is a question still waiting for its answer. The window's other controls
    // are not: a document window holding a sheet panel may have a Replace of its own (a find
    // bar's).
    const RetainedFileDialogWindowObservation observation =
        retainedFileDialogWindowObservation(retainedTarget);
    const FreshDialogElements fresh =
        freshDialogElements(observation.window, retainedTarget.identity().processIdentity(), std::nullopt);
    const auto nested = std::find_if(
        fresh.structuralDialogs.begin(), fresh.structuralDialogs.end(),
        [&](const ulmark::Element& dialog) { return !(dialog == panel) && !(dialog == observation.window); });
    if (nested == fresh.structuralDialogs.end())
        return;
    const std::string description = fileDialogConfirmationDescription(*nested, observation.window);
    logger_.error("File dialog already shows an overwrite confirmation: {}", description);
    throw overwriteRefusal(kLeftOpenConfirmation, kAnswerLeftOpenConfirmation, description);
}

void DialogService::requireFileDialogOwnButton(const ulmark::Element& button,
                                               const ulmark::Element& panel) const {
    constexpr std::int64_t kAncestorLimit = 64;
    std::optional<ulmark::Element> ancestor = button.parent();
    for (std::int64_t depth = 0; ancestor && !(*ancestor == panel) && depth < kAncestorLimit; ++depth) {
        if (DialogElementClassifier::hasIntrinsicDialogRole(ancestor->role().value_or(""),
                                                            ancestor->subrole().value_or(""))) {
            const std::string description = fileDialogConfirmationDescription(*ancestor, panel);
            logger_.error("Requested file-dialog button belongs to a confirmation: {}", description);
            throw DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
                "Requested button belongs to a confirmation the file dialog shows, not to the file dialog.",
                kAnswerLeftOpenConfirmation, description, std::nullopt);
        }
        ancestor = ancestor->parent();
    }
    // A button whose place cannot be read may belong to anything.
    if (!ancestor || !(*ancestor == panel))
        throw overwriteRefusal("File dialog cannot tell whether the button to press belongs to it.",
                               "Observe the file dialog before retrying.");
}

std::optional<DialogActionResult>
DialogService::clickReplaceIfPresent(const UIAutomationTarget::ExactWindow& retainedTarget,
                                     const FileDialogDestination& destination) {
    // A panel whose window has closed holds no confirmation: the save went wherever it went.
    if (discoveryReaders_->windowPresence(retainedTarget.identity()) == DialogPresence::absent)
        return std::nullopt;
    std::optional<ulmark::Element> observedWindow;
    const auto first = pinnedOverwriteConfirmation(
        overwriteConfirmationCandidates(retainedTarget, observedWindow), retainedTarget);
    if (!first)
        return std::nullopt;
    const auto second = pinnedOverwriteConfirmation(
        overwriteConfirmationCandidates(retainedTarget, observedWindow), retainedTarget);
    if (!second || !(second->dialog == first->dialog) || !(second->button == first->button))
        throw overwriteRefusal("Overwrite confirmation changed before Replace dispatch.");
    if (!overwriteConfirmationIsFor(destination, second->dialog, *observedWindow))
        throw overwriteRefusal(
            "Overwrite confirmation is not for the requested file in the requested folder.",
            kObserveOverwriteHint, fileDialogConfirmationDescription(second->dialog, *observedWindow));
    platform::checkCancellation();

    DesktopActionSequenceAccumulator press;
    const DesktopActionOutcome::Delivery delivery{
        DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
        DesktopActionOutcome::Delivery::Mode::background};
    std::optional<DesktopActionOutcome> outcome;
    try {
        outcome = discoveryReaders_->press(second->button);
        press.record(DesktopActionSequenceAccumulator::Step::reportedOutcome(
            *outcome, DesktopActionOutcome::DispatchUnitCount::one()));
        platform::checkCancellation();
    } catch (const platform::CancellationError&) {
        if (auto cancelled = press.cancellationFailure(
                DesktopActionOutcome::Route::local,
                "Overwrite confirmation was cancelled after AXPress may have been dispatched.",
                kObserveOverwriteHint, "Cancellation occurred after Replace entered native AX dispatch."))
            throw *cancelled;
        throw;
    } catch (const DesktopActionFailure& failure) {
        throw press.failure(failure, failure.message(), failure.hint(), failure.causeDescription());
    } catch (...) {
        press.record(DesktopActionSequenceAccumulator::Step::mayHaveDispatched(
            DesktopActionOutcome::Route::local, delivery, DesktopActionOutcome::DispatchUnitCount::one()));
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, delivery,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            DesktopActionOutcome::DispatchUnitCount::one(),
            "Overwrite confirmation AXPress returned without reliable completion evidence.",
            kObserveOverwriteHint, platform::localizedDescriptionOf(std::current_exception()));
    }
    const UIAutomationTarget::ExactWindow& target = second->target;
    std::map<std::string, std::string> details = dialogTargetDetails(target);
    details["button"] = second->button.title().value_or("Replace");
    const WindowMutationIdentity& identity = target.identity();
    return DialogActionResult(true, DialogActionType::clickButton, std::move(details), outcome,
                              DesktopActionTargetReceipt{identity.ownerProcessIdentifier,
                                                         identity.ownerProcessStartIdentity,
                                                         identity.windowID},
                              identity, target.bounds());
}

std::vector<std::string> DialogService::overwriteConfirmationTexts(const ulmark::Element& confirmation,
                                                                   const ulmark::Element& panelWindow) const {
    // The question may sit in a dialog around the one that owns the button; the panel itself
    // says nothing about which file is meant.
    std::vector<std::string> texts;
    std::optional<ulmark::Element> dialog = confirmation;
    for (std::int64_t depth = 0; dialog && depth < 8; ++depth) {
        for (auto& text : dialogStaticTexts(*dialog))
            texts.push_back(std::move(text));
        dialog = dialog->parent();
        if (dialog &&
            (*dialog == panelWindow || !DialogElementClassifier::hasIntrinsicDialogRole(
                                           dialog->role().value_or(""), dialog->subrole().value_or(""))))
            dialog.reset();
    }
    return texts;
}

bool DialogService::overwriteConfirmationIsFor(const FileDialogDestination& destination,
                                               const ulmark::Element& confirmation,
                                               const ulmark::Element& panelWindow) const {
    // A save that did not land is no proof of which file a confirmation is about: the panel may
    // have stayed in another folder that holds a file of the same name.
    const OptionalText requestedPath = expectedSavedPath(destination);
    if (!requestedPath || !savedFileExists(*requestedPath))
        return false;
    const std::string& name = *destination.entryName();
    const auto texts = overwriteConfirmationTexts(confirmation, panelWindow);
    const bool named = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find("\u201C" + name + "\u201D") != std::string::npos ||
               text.find("\"" + name + "\"") != std::string::npos;
    });
    const OptionalText shown = fileDialogShownDirectory(panelWindow);
    return named && shown && platform::text::canonicallyEquals(*shown, *destination.folder());
}

UIAutomationTarget::ExactWindow
DialogService::coalescedOverwriteTarget(const UIAutomationTarget::ExactWindow& retained,
                                        const UIAutomationTarget::ExactWindow& confirmation) {
    const auto evidence = [](const UIAutomationTarget::ExactWindow& target) {
        const WindowMutationIdentity& identity = target.identity();
        return DesktopTargetIdentity::Evidence(identity.ownerProcessIdentifier, identity.processIdentity(),
                                               identity.windowID, identity, target.bounds(),
                                               target.focusedElement());
    };
    try {
        const auto resolved = DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
            {evidence(retained), evidence(confirmation)});
        auto exact = resolved ? resolved->exactWindow() : std::nullopt;
        if (!exact)
            throw DesktopTargetIdentityError::incompleteExactWindow();
        return *std::move(exact);
    } catch (const platform::Error& error) {
        throw overwriteRefusal("Overwrite confirmation identifies a different exact file-dialog window.",
                               kObserveOverwriteHint, error.localizedDescription());
    }
}

std::optional<DialogService::OverwriteConfirmationCandidate>
DialogService::pinnedOverwriteConfirmation(const std::vector<OverwriteConfirmationCandidate>& candidates,
                                           const UIAutomationTarget::ExactWindow& retainedTarget) {
    std::vector<OverwriteConfirmationCandidate> pinned;
    for (const auto& candidate : candidates) {
        if (matchesRetainedWindow(candidate.target.identity(), candidate.target.bounds(), retainedTarget))
            pinned.push_back(candidate);
    }
    if (pinned.empty())
        return std::nullopt;
    if (pinned.size() > 1)
        throw overwriteRefusal(
            "Overwrite confirmation is ambiguous within the retained exact file-dialog window.",
            kObserveOverwriteHint);
    return pinned.front();
}

} // namespace tovik::automation
