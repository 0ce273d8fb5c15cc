#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogFileDialogOwningWindow.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/DialogLocation/DialogStaticText.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/FileDialogs/SaveVerifier.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

// The proof that a save panel wrote the file where it was asked to, and the one "Replace" press
// that an overwrite confirmation in the panel's exact window may need before it does.
//
// What a save takes as proof, or as leave to press or to type, and who else could have left it.
// Each line is a case the tests replay on the simulated desktop.
//  1. The entry at the expected path. Another program may write it while the save waits, the
//     same application's earlier save may have left it, a failed write leaves the old one. Only
//     an entry other than the one recorded right before the press (device, inode, size,
//     modification and status-change times) proves a write.
//  2. A modification time. The clock may be set ahead, and another program may give a file any
//     time. One ahead of the clock, or older than the save, proves nothing.
//  3. A numbered variant of the name ("final 2.txt"). Another program may write one before or
//     after Replace, or write again the one an earlier save left the document naming. It counts
//     only when the application's document names it after the press and did not name it before
//     (by another spelling of its folder either).
//  4. A form of a bare name the application completes ("final.txt" for "final"). Another program
//     may write it, or one with another extension. It counts only through the document.
//  5. The application's document. The same application may have named the file before the
//     press, a relative path names no place, a window it lists may be another process's. It
//     proves only an entry in the folder asked for that changed since the record.
//  6. A file in a fallback folder, for a save given no folder. Another program, or an old file
//     dated ahead, may stand there. Only one other than the one recorded before the press counts.
//  7. A folder at the entry. A dot in its name makes no package ("archive.2023"), and another
//     program may put one there before Save or while the confirmation waits. Only a folder the
//     desktop knows as a package is replaced, and proven only as the document, by a new folder.
//  8. A confirmation's words. They may be an earlier save's or another file's. One is answered
//     only when it names this save's file, a file or a package, in the folder the panel shows.
//  9. The pressed button's title and marks. It may say "Sichern" and carry neither the
//     "OKButton" identifier nor the default mark, and still save: every press of a save panel's
//     button but its Cancel, and of any button that says save, is verified and waits on no open
//     confirmation.
// 10. The point of the focusing click. Another window may lie over the panel, or a control of
//     the panel's own (its "Delete") may lie there. It is clicked only when the hit test there
//     answers the panel itself, or an element of it that offers no press.
// 11. A window title the dialog roads are given. Another window's title may contain it. An exact
//     title wins; one that only contains it counts only as the one such window of the named
//     application.
// 12. The last component of the path. A missing folder may have a dot in its name ("v1.2"); it
//     is the file only when it is the file name asked for, or none is given. A path that names
//     the file is saved under that name: it is typed as a given name is and proven there, or,
//     with no field to take it, the save is refused before anything is sent.
// 13. The folder the panel shows. Its text may name a folder renamed away and replaced at the
//     same path: folders are told apart by device and inode, never by their text.
// 14. The panel itself. The application may fail to write (the panel stays, and nothing asks)
//     while another program writes the very name. A save panel still there, unanswered, after
//     its button was pressed proves that no save happened, whatever appears at the path: nothing
//     counts while it stays, and the save is refused once the search ends with it still there.
// 15. Who the document is asked of, and where a save given no folder is looked for. The request
//     may name no application, and the panel saves where it shows. The panel's own process is
//     asked for its document, named or not, and the folder the panel shows right before the
//     press is searched (as the folder, by device and inode); only a panel that shows none
//     leaves the fallback folders.

namespace tovik::automation {

SaveVerifier::SaveVerifier(std::shared_ptr<DialogLocator> locator,
                           std::shared_ptr<ApplicationServiceProtocol> applicationService,
                           std::shared_ptr<WindowIdentityService> windowIdentityService,
                           std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders)
    : logger_("app.tovik.core", "DialogService"), locator_(std::move(locator)),
      applicationService_(std::move(applicationService)),
      windowIdentityService_(std::move(windowIdentityService)),
      discoveryReaders_(std::move(discoveryReaders)) {}

using file_dialog_steps::expectedSavedPath;

namespace {

using OverwriteCandidate = SaveVerifier::OverwriteConfirmationCandidate;

const std::string kFreshOverwriteHint = "List the dialog again and prepare a fresh exact action.";
const std::string kObserveOverwriteHint = "Observe the exact file dialog before retrying.";
const std::string kLeftOpenConfirmation =
    "File dialog already shows an overwrite confirmation that this save did not raise.";
const std::string kLeftOpenDialog =
    "A dialog inside the file dialog is already open, and this save did not raise it.";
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

// What a save wrote at `name` in `directory` (AT_FDCWD for a whole path), `path` as a whole,
// looked at itself: a link is timed by its own status, never by a file another program writes
// through it. Only a regular file counts, or, where `packageCounts`, a folder the desktop knows
// as a package.
std::optional<platform::fs::FileStatus> savedEntryStatus(std::int32_t directory, const std::string& name,
                                                         const std::string& path, bool packageCounts) {
    if (namesNoFile(name) || namesNoFile(path))
        return std::nullopt;
    try {
        platform::fs::FileStatus status = platform::fs::statusAt(directory, name);
        if (status.type == platform::fs::FileType::regular ||
            (packageCounts && status.type == platform::fs::FileType::directory &&
             file_dialog_steps::fileDialogIsPackage(path)))
            return status;
    } catch (...) {
    }
    return std::nullopt;
}

// Whether `status`, what stands at some path now, is an entry a press could have written. Not an
// entry recorded right before the press, looked up as the file it is rather than by its path (the
// application may name it through a link to its folder): the same file with the same size and
// times shows that nothing was written, and for a folder the same folder (inode and birth time)
// says nothing of what was written inside it, which any program may change. Nor one dated before
// the save began (less 2 s), nor one dated ahead of the clock, which only a clock set ahead or
// another program's own time could give it.
bool savedEntryWritten(const SavedFileEntries& before, const platform::fs::FileStatus& status,
                       platform::Date startedAt, platform::Date now) {
    for (const auto& [path, was] : before) {
        if (was.hasSameStamps(status))
            return false;
        if (status.type == platform::fs::FileType::directory && was.type == platform::fs::FileType::directory &&
            was.sameFile(status) && was.birthTime == status.birthTime)
            return false;
    }
    const std::int64_t modified = savedFileNanoseconds(status.modificationTime);
    return modified >= savedFileThreshold(startedAt, 2) && modified <= savedFileThreshold(now, 0);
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
    return !extension.empty() && extension.find_first_of("./") == std::string::npos;
}

// The folder a found path lies in, as the file system names it, for what the caller is told.
std::string savedFileDirectory(const std::string& path) {
    const std::string directory = platform::fs::deletingLastPathComponent(path);
    return platform::fs::physicalPath(directory).value_or(platform::fs::standardizedPath(directory));
}

// Whether the application's document names another entry than it named before the press: another
// name, or the same name in another folder, folders compared as the file system names them (a
// link to the folder names the same entry).
bool documentNamedAnew(const SavedFileVerificationRequest& request, const std::string& document) {
    const auto& prior = request.priorDocumentPath;
    if (!prior)
        return true;
    if (*prior == document)
        return false;
    return platform::fs::lastPathComponent(*prior) != platform::fs::lastPathComponent(document) ||
           savedFileDirectory(*prior) != savedFileDirectory(document);
}

// Whether the application's document may name `name` for a save of `expected`: the name itself
// and the completed form of a bare name; a numbered variant only when the name was taken at the
// press and the document names it only since the press. No other way finds a numbered variant:
// another program may write one at any time, and may write again the one an earlier save named.
bool savedNameCounts(const SavedFileVerificationRequest& request, const std::string& document,
                     const std::string& expected) {
    const std::string name = platform::fs::lastPathComponent(document);
    if (name == expected || completesSavedFileName(name, expected))
        return true;
    return isSavedFileName(name, expected) && request.expectedPathTaken && documentNamedAnew(request, document);
}

// The fallback folders as looked in: standardised, each once.
std::vector<std::string> savedFileFallbackFolders(const std::vector<std::string>& directories) {
    std::vector<std::string> folders;
    for (const auto& candidate : directories) {
        std::string folder = platform::fs::standardizedPath(candidate);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    return folders;
}

// A folder every user writes into, where only the effective user's own entries count.
bool isSharedSavedFileFolder(const std::string& folder) {
    return folder == "/tmp" || folder == "/private/tmp";
}

// The names a dialog's words quote, in “typographic” or "straight" quotes.
std::vector<std::string> quotedFileNames(const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    for (const auto& text : texts) {
        for (const auto& [open, close] : {std::pair<std::string, std::string>{"\u201C", "\u201D"},
                                          std::pair<std::string, std::string>{"\"", "\""}}) {
            std::size_t start = text.find(open);
            while (start != std::string::npos) {
                const std::size_t from = start + open.size();
                const std::size_t end = text.find(close, from);
                if (end == std::string::npos)
                    break;
                names.push_back(text.substr(from, end - from));
                start = text.find(open, end + close.size());
            }
        }
    }
    return names;
}

bool looksLikeDialogWindow(const ulmark::Element& window) {
    return DialogAXReadRunner::offMainActor(window.underlyingElement.pid(), [window] {
        const std::string subrole = window.subrole().value_or("");
        if (subrole == "AXDialog" || subrole == "AXSystemDialog" || subrole == "AXAlert")
            return true;
        if (platform::text::localizedCaseInsensitiveContains(window.roleDescription().value_or(""), "dialog"))
            return true;
        const std::string identifier = window.identifier().value_or("");
        return identifier.find("NSOpenPanel") != std::string::npos ||
               identifier.find("NSSavePanel") != std::string::npos;
    });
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

// The children of `element` that belong to `dialog` itself: a nested dialog owns its own controls,
// and another process's element is never the dialog's, wherever its tree points to it.
DialogLocator::ChildReading dialogOwnedChildren(const ulmark::Element& dialog,
                                                const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(dialog.underlyingElement.pid(), [dialog, element] {
        if (!(element == dialog) && DialogElementClassifier::hasIntrinsicDialogRole(
                                        element.role().value_or(""), element.subrole().value_or("")))
            return DialogLocator::ChildReading();
        DialogLocator::ChildReading reading = DialogLocator::traversalChildren(element);
        reading.elements = DialogLocator::elementsOfOwnProcess(dialog, std::move(reading.elements));
        return reading;
    });
}

// The enabled pressable buttons titled Replace that the dialog itself owns.
OwnedOverwriteButtons ownedOverwriteButtons(const ulmark::Element& dialog) {
    return DialogAXReadRunner::offMainActor(dialog.underlyingElement.pid(), [dialog] {
    OwnedOverwriteButtons owned;
    DialogTraversal::visitUniqueDepthFirst(
        dialog,
        [&](const ulmark::Element& element) {
            DialogLocator::ChildReading reading = dialogOwnedChildren(dialog, element);
            owned.readable = owned.readable && reading.readable;
            return std::move(reading.elements);
        },
        [&](const ulmark::Element& element) {
            if (element.role() == "AXButton" && element.isEnabled() == true &&
                DialogLocator::supportsAXPress(element) &&
                DialogLocator::normalizedButtonText(element.title().value_or("")) == "replace")
                owned.buttons.push_back(element);
            return false;
        });
    return owned;
    });
}

// Whether the dialog itself owns a button that speaks of replacing, enabled or not and in
// whatever words ("Replace", "Replace File"): such a dialog is an overwrite confirmation still
// waiting for its answer, even when it holds nothing this service would press.
bool ownsReplacingButton(const ulmark::Element& dialog) {
    return DialogAXReadRunner::offMainActor(dialog.underlyingElement.pid(), [dialog] {
    bool found = false;
    DialogTraversal::visitUniqueDepthFirst(
        dialog, [&](const ulmark::Element& element) { return dialogOwnedChildren(dialog, element).elements; },
        [&](const ulmark::Element& element) {
            found = element.role() == "AXButton" &&
                    DialogLocator::normalizedButtonText(element.title().value_or("")).find("replace") !=
                        std::string::npos;
            return found;
        });
    return found;
    });
}

// Refuses a saved file outside the destination's folder, when the request named one.
void enforceExpectedDirectoryIfNeeded(const std::string& actualSavedPath,
                                      const FileDialogDestination& destination,
                                      std::map<std::string, std::string>& details) {
    if (!destination.folder())
        return;
    const std::string& expectedDirectory = *destination.folder();
    const std::string actualDirectory = savedFileDirectory(actualSavedPath);
    // The folder itself decides, not its name: "café" may be two folders, and a link one.
    const bool same = destination.isFolderAt(platform::fs::deletingLastPathComponent(actualSavedPath));
    details["saved_path_expected_directory"] = expectedDirectory;
    details["saved_path_directory"] = actualDirectory;
    details["saved_path_matches_expected_directory"] = same ? "true" : "false";
    if (!same)
        throw DialogError::fileSavedToUnexpectedDirectory(expectedDirectory, actualDirectory,
                                                          actualSavedPath);
}

UIAutomationTarget::ExactWindow
coalescedOverwriteTarget(const UIAutomationTarget::ExactWindow& retained,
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

std::optional<SaveVerifier::OverwriteConfirmationCandidate>
pinnedOverwriteConfirmation(const std::vector<SaveVerifier::OverwriteConfirmationCandidate>& candidates,
                            const UIAutomationTarget::ExactWindow& retainedTarget) {
    std::vector<SaveVerifier::OverwriteConfirmationCandidate> pinned;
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

} // namespace

std::optional<std::string>
file_dialog_steps::expectedSavedBaseName(const std::optional<std::string>& filename,
                                         const std::optional<std::string>& expectedPath) {
    const std::optional<std::string>& source = filename ? filename : expectedPath;
    if (!source)
        return std::nullopt;
    return file_dialog_steps::fileDialogBaseName(*source);
}

SaveVerifier::OptionalText SaveVerifier::documentPathForApp(const OptionalText& appName) const {
    const auto running = appName ? DialogLocator::runningApplication(*appName) : nullptr;
    if (!running)
        return std::nullopt;
    // The application's windows and documents are read on its lane.
    return onReadLane(running->processIdentifier(), [running](const SaveVerifier&) -> OptionalText {
        const auto application = ulmark::Element::application(*running);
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
            // The application's own windows only: one it points to or lists may be another process's,
            // whose document is no save of this application's.
            if (candidate.pid() != running->processIdentifier() || looksLikeDialogWindow(candidate))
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
    });
}

std::optional<SavedFileVerification>
SaveVerifier::pollSavedFile(const SavedFileVerificationRequest& request,
                            std::optional<SavedFileVerification>& elsewhere, FileDialogHold& hold) const {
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
    // Whatever holds the save back makes every file a guess: another program may write the very
    // name the save waits to write.
    const auto held = [&] {
        if (!request.pressed)
            return false;
        hold = fileDialogHold(request);
        return hold.holds();
    };
    // Read after each entry is looked at, so that nothing the press wrote lies ahead of it.
    const auto written = [&](const platform::fs::FileStatus& status) {
        return savedEntryWritten(request.beforePress, status, request.startedAt, discoveryReaders_->wallClock());
    };
    const auto inThisPass = [&]() -> std::optional<SavedFileVerification> {
        // A document the application names by a relative path is nowhere the save could be: read
        // against this process's working directory it would be some file of this process's.
        if (const auto document = request.appName ? documentPathForApp(request.appName) : std::nullopt;
            document && document->starts_with('/')) {
            const std::string name = platform::fs::lastPathComponent(*document);
            const bool inFolder = destination.folder() &&
                                  destination.isFolderAt(platform::fs::deletingLastPathComponent(*document));
            // The application's own document may carry the extension it completed a bare name
            // with, or a number it gave a taken name; a file of such a name some other program
            // wrote never counts for it. A package counts as the document it is, in the folder
            // asked for, when a new folder stands there.
            // Under any other name, a document that named a missing file before the press may be
            // an earlier save's, which another program may have written again since: it counts
            // once the application names it after the press, or names the file it showed then.
            // A numbered variant counts only once the document names it anew.
            const bool namedAfterThePress =
                *document != request.priorDocumentPath || request.beforePress.contains(*document);
            const bool named =
                !expectedName || name == *expectedName ||
                (namedAfterThePress &&
                 ((isSavedFileName(name, *expectedName) && savedNameCounts(request, *document, *expectedName)) ||
                  (inFolder && completesSavedFileName(name, *expectedName))));
            const auto status =
                named ? savedEntryStatus(AT_FDCWD, *document, *document, inFolder) : std::nullopt;
            if (status && written(*status)) {
                SavedFileVerification found{*document, "document_path"};
                // A document in another folder is not the save asked for, and must not stand in
                // for a confirmation that still holds that save back.
                if (!destination.folder() || inFolder)
                    return found;
                elsewhere = std::move(found);
            }
        }
        const auto folder = destination.openFolder();
        if (!folder || !expectedName)
            return std::nullopt;
        // The name itself, once it is not what stood there before the press; a folder's own times
        // prove nothing when one was there at the press: a save that replaces a package may not
        // have happened.
        const std::string expectedPath = *request.expectedPath();
        if (const auto status =
                savedEntryStatus(folder->get(), *expectedName, expectedPath, !request.expectedPathTaken);
            status && written(*status))
            return SavedFileVerification{expectedPath, "expected_path"};
        return std::nullopt;
    };
    for (;;) {
        if (held())
            return std::nullopt;
        // While the panel stays, what stands at the path is another program's or an earlier
        // save's: the application has not saved (yet), and may never.
        if (!hold.panelStays) {
            if (auto found = inThisPass()) {
                // A confirmation raised meanwhile holds the save back after all, and a panel
                // that came back never closed on this save.
                if (held())
                    return std::nullopt;
                if (!hold.panelStays)
                    return found;
            }
        }
        if (!(discoveryReaders_->now() < deadline)) {
            // The last look tells a save held back from one that did not happen.
            held();
            return std::nullopt;
        }
        file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(125));
    }
}

std::optional<SavedFileVerification>
SaveVerifier::savedFileOutsideTheSearch(const SavedFileVerificationRequest& request,
                                        const std::optional<SavedFileVerification>& elsewhere) const {
    if (elsewhere)
        return elsewhere;
    // Other folders are looked in only when the request named none: a file of that name there is
    // no proof of a save that was asked to land in a folder of its own.
    const OptionalText& expectedName = request.destination.entryName();
    if (request.destination.folder() || !expectedName)
        return std::nullopt;
    // The name itself in the first folder that holds it written: no numbered variant, which
    // another program may write there as well, and nothing that stood there before the press.
    const std::uint32_t user = platform::fs::effectiveUserID();
    for (const auto& folder : savedFileFallbackFolders(discoveryReaders_->savedFileFallbackDirectories())) {
        const std::string path = platform::fs::join(folder, *expectedName);
        const auto status = savedEntryStatus(AT_FDCWD, path, path, true);
        if (status && (!isSharedSavedFileFolder(folder) || status->owner == user) &&
            savedEntryWritten(request.beforePress, *status, request.startedAt, discoveryReaders_->wallClock()))
            return SavedFileVerification{path, "fallback_search"};
    }
    return std::nullopt;
}

namespace {

// Refuses a search whose destination folder is no longer at its path (renamed away, or
// another folder put in its place): naming the folder, not a path where the file "did not
// appear".
void requireDestinationFolderAimedAt(const SavedFileVerificationRequest& request) {
    // Another folder at the same path is none the save was aimed at: what stands in it, the very
    // name included, says nothing of where the save went.
    const FileDialogDestination& destination = request.destination;
    if (!destination.folder() || destination.openFolder())
        return;
    throw overwriteRefusal("File dialog destination folder is no longer the folder the save was aimed at.",
                           "Observe the folder at that path, which another one took the place of, before "
                           "retrying.",
                           "\"" + *destination.folder() + "\"");
}

DialogError savedFileNotFound(const SavedFileVerificationRequest& request) {
    const SaveVerifier::OptionalText expectedPath = request.expectedPath();
    if (request.expectedBaseName)
        return DialogError::fileVerificationFailed(
            expectedPath.value_or("(unknown directory; name prefix: " + *request.expectedBaseName + ")"));
    return DialogError::fileVerificationFailed(expectedPath.value_or("(unknown path)"));
}

} // namespace

SavedFileVerification SaveVerifier::verifySavedFile(const SavedFileVerificationRequest& request) const {
    std::optional<SavedFileVerification> elsewhere;
    FileDialogHold hold;
    if (auto found = pollSavedFile(request, elsewhere, hold))
        return *std::move(found);
    if (hold.holds())
        throw fileDialogHoldRefusal(request, hold);
    if (hold.panelStays)
        throw fileDialogStayedRefusal(request, hold);
    requireDestinationFolderAimedAt(request);
    if (auto found = savedFileOutsideTheSearch(request, elsewhere))
        return *std::move(found);
    throw savedFileNotFound(request);
}

void file_dialog_steps::recordSavedFileVerification(const CompletedSavedFileVerification& verification,
                                                    const FileDialogDestination& destination,
                                                    std::map<std::string, std::string>& details) {
    const std::string& found = verification.verification.path;
    const std::optional<std::string> expectedPath = expectedSavedPath(destination);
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

CompletedSavedFileVerification
SaveVerifier::verifySavedFileAfterAction(const SavedFileVerificationRequest& request,
                                         DesktopActionSequenceAccumulator& actionSequence) {
    std::optional<SavedFileVerification> elsewhere;
    FileDialogHold hold;
    if (auto found = pollSavedFile(request, elsewhere, hold))
        return CompletedSavedFileVerification{*std::move(found), false, request.retainedTarget};
    if (!hold.holds()) {
        if (hold.panelStays)
            throw fileDialogStayedRefusal(request, hold);
        requireDestinationFolderAimedAt(request);
        if (auto found = savedFileOutsideTheSearch(request, elsewhere))
            return CompletedSavedFileVerification{*std::move(found), false, request.retainedTarget};
        throw savedFileNotFound(request);
    }
    // What Replace could write, as it stood right before the press: what another program wrote
    // while the confirmation waited is no more the save than what was there before Save.
    SavedFileEntries beforeReplace;
    platform::Date answeredFrom;
    const DialogActionResult pressed = answerFileDialogConfirmation(request, hold, beforeReplace, answeredFrom);
    if (!pressed.targetWindowIdentity || !pressed.targetWindowBounds)
        throw overwriteRefusal("Overwrite confirmation returned without its exact window receipt.",
                               kObserveOverwriteHint);
    const UIAutomationTarget::ExactWindow confirmation(*pressed.targetWindowIdentity,
                                                       *pressed.targetWindowBounds, std::nullopt);
    UIAutomationTarget::ExactWindow target = coalescedOverwriteTarget(request.retainedTarget, confirmation);
    if (pressed.outcome)
        actionSequence.record(DesktopActionSequenceAccumulator::Step::outcome(*pressed.outcome));
    SavedFileVerificationRequest again = request;
    again.startedAt = answeredFrom;
    again.startedOn = discoveryReaders_->now();
    again.pressedOn = again.startedOn;
    again.beforePress = std::move(beforeReplace);
    again.retainedTarget = target;
    // One answer at most: what holds the save back after it is refused, never answered again.
    return CompletedSavedFileVerification{verifySavedFile(again), true, std::move(target)};
}

PressedFileDialog SaveVerifier::pressedFileDialog(const UIAutomationTarget::ExactWindow& retainedTarget,
                                                  const ulmark::Element& panel) const {
    PressedFileDialog pressed{panel, {}, {}};
    const WindowMutationIdentity& retained = retainedTarget.identity();
    const std::string owner = "PID:" + std::to_string(retained.ownerProcessIdentifier);
    for (const auto& window : applicationService_->listWindows(owner, 0.5F).data.windows)
        pressed.ownerWindows.insert(window.windowID);
    pressed.ownerDialogs = ownerWindowDialogs(retained).dialogs;
    return pressed;
}

SaveVerifier::OwnerWindowDialogs
SaveVerifier::ownerWindowDialogs(const WindowMutationIdentity& retained) const {
    OwnerWindowDialogs found;
    const DialogLocator::ChildReading windows = discoveryReaders_->windows(retained.ownerProcessIdentifier);
    found.readable = windows.readable;
    const auto retainedID = platform::narrow<std::uint32_t>(retained.windowID);
    for (const auto& window : windows.elements) {
        // A window the owner lists may be another process's, whose questions are none of this save's.
        if (window.pid() != retained.ownerProcessIdentifier ||
            onReadLane(window, [window](const SaveVerifier& service) {
                return service.windowIdentityService().getWindowID(window, 0.5F);
            }) == retainedID)
            continue;
        for (auto& dialog : locator_->freshDialogElements(window, retained.processIdentity(), std::nullopt)
                                .structuralDialogs) {
            if (!(dialog == window))
                found.dialogs.push_back(std::move(dialog));
        }
    }
    return found;
}

SavedFileEntries SaveVerifier::savedFileEntriesBeforePress(const FileDialogDestination& destination,
                                                           const OptionalText& priorDocumentPath) const {
    SavedFileEntries entries;
    const auto record = [&entries](const std::string& path) {
        if (namesNoFile(path) || !path.starts_with('/'))
            return;
        try {
            entries.emplace(path, platform::fs::statusAt(AT_FDCWD, path));
        } catch (...) {
        }
    };
    const OptionalText& expected = destination.entryName();
    if (expected && destination.folder()) {
        // The name, its numbered variants and its completed forms, as the folder lists them.
        if (const auto folder = destination.openFolder()) {
            try {
                for (const auto& name : platform::fs::listDirectory(folder->get(), *destination.folder())) {
                    if (!isSavedFileName(name, *expected) && !completesSavedFileName(name, *expected))
                        continue;
                    try {
                        entries.emplace(platform::fs::join(*destination.folder(), name),
                                        platform::fs::statusAt(folder->get(), name));
                    } catch (...) {
                    }
                }
            } catch (...) {
            }
        }
    } else if (expected) {
        for (const auto& folder : savedFileFallbackFolders(discoveryReaders_->savedFileFallbackDirectories()))
            record(platform::fs::join(folder, *expected));
    }
    if (priorDocumentPath)
        record(*priorDocumentPath);
    return entries;
}

SaveVerifier::FileDialogHold SaveVerifier::fileDialogHold(const SavedFileVerificationRequest& request) const {
    FileDialogHold hold;
    if (!request.pressed)
        return hold;
    const WindowMutationIdentity& retained = request.retainedTarget.identity();
    // Told apart by their place, not by their words: any dialog in the panel's window but the
    // panel is a question waiting for its answer, and so is any window the owner did not show
    // when Save was pressed.
    if (discoveryReaders_->windowPresence(retained) != DialogPresence::absent) {
        const auto windowID = platform::narrow<std::uint32_t>(retained.windowID);
        hold.panelWindow = windowID ? locator_->exactAccessibilityWindow(*windowID) : std::nullopt;
        if (!hold.panelWindow) {
            hold.unreadable = true;
        } else {
            const DialogLocator::FreshDialogElements fresh =
                locator_->freshDialogElements(*hold.panelWindow, retained.processIdentity(), std::nullopt);
            for (const auto& dialog : fresh.structuralDialogs) {
                if (!(dialog == *hold.panelWindow) && !(dialog == request.pressed->panel))
                    hold.dialogs.push_back(dialog);
            }
            // A panel in a window of its own is that window; a sheet stays while its window's tree
            // still holds it, and one whose tree cannot be read has not been seen to go.
            const ulmark::Element& panel = request.pressed->panel;
            hold.panelStays =
                panel == *hold.panelWindow ||
                DialogLocator::rawElementPresence(panel, *hold.panelWindow) != DialogPresence::absent;
        }
    }
    const std::string owner = "PID:" + std::to_string(retained.ownerProcessIdentifier);
    for (const auto& window : applicationService_->listWindows(owner, 0.5F).data.windows) {
        if (!request.pressed->ownerWindows.contains(window.windowID))
            hold.newWindows.push_back(window.windowID);
    }
    // A sheet of another window is a window of its own that no listing holds.
    const OwnerWindowDialogs others = ownerWindowDialogs(retained);
    hold.unreadable = hold.unreadable || !others.readable;
    const std::vector<ulmark::Element>& before = request.pressed->ownerDialogs;
    for (const auto& dialog : others.dialogs) {
        if (std::find(before.begin(), before.end(), dialog) == before.end())
            hold.otherDialogs.push_back(dialog);
    }
    return hold;
}

DesktopActionFailure SaveVerifier::fileDialogHoldRefusal(const SavedFileVerificationRequest& request,
                                                         const FileDialogHold& hold) const {
    std::vector<ulmark::Element> windows;
    for (const std::int64_t id : hold.newWindows) {
        const auto windowID = platform::narrow<std::uint32_t>(id);
        if (auto window = windowID ? locator_->exactAccessibilityWindow(*windowID) : std::nullopt)
            windows.push_back(*std::move(window));
    }
    const auto confirms = [](const std::vector<ulmark::Element>& dialogs) {
        return std::any_of(dialogs.begin(), dialogs.end(), ownsReplacingButton);
    };
    std::string message;
    if (hold.unreadable)
        message =
            "File dialog window could not be read after Save, so a confirmation may hold the save back.";
    else if (!hold.otherDialogs.empty())
        message = "A dialog in another window of the file dialog's application is open, which this save "
                  "cannot answer.";
    else if (!hold.newWindows.empty())
        message = confirms(windows)
                      ? "An overwrite confirmation is open in a window of its own, which this "
                        "save cannot answer."
                      : "A new window of the file dialog's application is open, which this save "
                        "cannot answer.";
    else
        message = confirms(hold.dialogs)
                      ? "An overwrite confirmation is open that this save cannot answer."
                      : "A dialog inside the file dialog is open that this save cannot answer.";
    std::vector<ulmark::Element> shown = hold.dialogs;
    shown.insert(shown.end(), windows.begin(), windows.end());
    shown.insert(shown.end(), hold.otherDialogs.begin(), hold.otherDialogs.end());
    const std::string description =
        fileDialogConfirmationDescription(shown, request.destination, hold.panelWindow);
    logger_.error("File dialog save is held back: {}", description);
    return overwriteRefusal(std::move(message), kAnswerLeftOpenConfirmation, description);
}

DesktopActionFailure SaveVerifier::fileDialogStayedRefusal(const SavedFileVerificationRequest& request,
                                                           const FileDialogHold& hold) const {
    const std::string places =
        file_dialog_steps::fileDialogPlaces(*locator_, request.destination, hold.panelWindow);
    logger_.error("File dialog stayed open after its button was pressed: {}", places);
    return overwriteRefusal("File dialog stayed open after its button was pressed, and nothing asks: the "
                            "save did not happen.",
                            "Observe the file dialog, which may show why the application could not save, "
                            "before retrying.",
                            places);
}

DialogActionResult SaveVerifier::answerFileDialogConfirmation(const SavedFileVerificationRequest& request,
                                                              const FileDialogHold& hold,
                                                              SavedFileEntries& beforePress,
                                                              platform::Date& pressedFrom) {
    // One confirmation inside the panel's window, and nothing else: a second dialog or a window of
    // its own may be what the first one's answer leads to, or another save's question.
    if (hold.unreadable || !hold.newWindows.empty() || !hold.otherDialogs.empty() ||
        hold.dialogs.size() != 1 || !hold.panelWindow)
        throw fileDialogHoldRefusal(request, hold);
    const UIAutomationTarget::ExactWindow& retainedTarget = request.retainedTarget;
    std::optional<ulmark::Element> observedWindow;
    const auto first = pinnedOverwriteConfirmation(
        overwriteConfirmationCandidates(retainedTarget, observedWindow), retainedTarget);
    if (!first || !(first->dialog == hold.dialogs.front()))
        throw fileDialogHoldRefusal(request, hold);
    const auto second = pinnedOverwriteConfirmation(
        overwriteConfirmationCandidates(retainedTarget, observedWindow), retainedTarget);
    if (!second || !(second->dialog == first->dialog) || !(second->button == first->button))
        throw overwriteRefusal("Overwrite confirmation changed before Replace dispatch.");
    if (!overwriteConfirmationIsFor(request, second->dialog, *observedWindow))
        throw fileDialogHoldRefusal(request, hold);
    // Taken last before the press. The wall clock is read before it as well: the application may
    // write the file inside the press, and the press may return seconds later, so an instant read
    // after it could already be past the write.
    beforePress = savedFileEntriesBeforePress(request.destination, request.priorDocumentPath);
    pressedFrom = discoveryReaders_->wallClock();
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
    std::map<std::string, std::string> details = DialogLocator::dialogTargetDetails(target);
    details["button"] = onReadLane(second->button, [button = second->button](const SaveVerifier&) {
        return button.title().value_or("Replace");
    });
    const WindowMutationIdentity& identity = target.identity();
    return DialogActionResult(true, DialogActionType::clickButton, std::move(details), outcome,
                              DesktopActionTargetReceipt{identity.ownerProcessIdentifier,
                                                         identity.ownerProcessStartIdentity,
                                                         identity.windowID},
                              identity, target.bounds());
}

std::vector<std::string> SaveVerifier::overwriteConfirmationTexts(const ulmark::Element& confirmation) const {
    // Its own words only: a dialog around it, or one inside it, says nothing about which file it
    // is about, and a sheet panel holding it would say its words again.
    return onReadLane(confirmation, [confirmation](const SaveVerifier&) {
        std::vector<std::string> texts;
        DialogTraversal::visitUniqueDepthFirst(
            confirmation,
            [&](const ulmark::Element& element) { return dialogOwnedChildren(confirmation, element).elements; },
            [&](const ulmark::Element& element) {
                if (element.role() == "AXStaticText") {
                    if (auto text =
                            dialogStaticText({element.attribute(ulmark::Attribute<std::string>("AXValue")),
                                              element.title(), element.label(), element.descriptionText()}))
                        texts.push_back(*std::move(text));
                }
                return false;
            });
        return texts;
    });
}

bool SaveVerifier::overwriteConfirmationIsFor(const SavedFileVerificationRequest& request,
                                              const ulmark::Element& confirmation,
                                              const ulmark::Element& panelWindow) const {
    // A save that did not land is no proof of which file a confirmation is about: the panel may
    // have stayed in another folder that holds a file of the same name.
    const FileDialogDestination& destination = request.destination;
    const OptionalText& name = destination.entryName();
    if (!name || !destination.folder() ||
        !file_dialog_steps::fileDialogShowsFolder(*locator_, destination, panelWindow))
        return false;
    // It names the file, and nothing else but the folder it is in: one that also names another
    // file may be about that one ("Replace “a.txt” with “final.txt”?"), and its answer would write it.
    const std::string folderName = platform::fs::lastPathComponent(*destination.folder());
    bool namesTheFile = false;
    for (const auto& quoted : quotedFileNames(overwriteConfirmationTexts(confirmation))) {
        // The name itself, taken when Save was pressed; or the form the application completed a
        // bare name to, which was there then.
        if (quoted == *name && request.expectedPathTaken && !destination.entryIsOrdinaryFolder())
            namesTheFile = true;
        else if (completesSavedFileName(quoted, *name) &&
                 request.beforePress.contains(platform::fs::join(*destination.folder(), quoted)) &&
                 !destination.holdsOrdinaryFolder(quoted))
            namesTheFile = true;
        else if (quoted != folderName)
            return false;
    }
    return namesTheFile;
}

std::string
SaveVerifier::fileDialogConfirmationDescription(const std::vector<ulmark::Element>& dialogs,
                                                const FileDialogDestination& destination,
                                                const std::optional<ulmark::Element>& panelWindow) const {
    std::string text;
    for (const auto& dialog : dialogs) {
        for (const auto& part : overwriteConfirmationTexts(dialog))
            text += (text.empty() ? "" : " ") + part;
    }
    return (text.empty() ? std::string("(the dialog shows no text)") : text) + " (" +
           file_dialog_steps::fileDialogPlaces(*locator_, destination, panelWindow) + ")";
}

void SaveVerifier::requireNoOverwriteConfirmationIn(const ulmark::Element& panel,
                                                    const FileDialogDestination& destination) const {
    // The panel itself may be the confirmation: a sheet with Cancel and Replace reads as a panel.
    const std::optional<ulmark::Element> confirmation =
        onReadLane(panel, [panel](const SaveVerifier&) -> std::optional<ulmark::Element> {
            return DialogTraversal::visitUniqueDepthFirst(
                panel,
                [](const ulmark::Element& element) {
                    return DialogLocator::traversalChildren(element).elements;
                },
                [&](const ulmark::Element& element) {
                    if (!(element == panel) &&
                        !DialogElementClassifier::hasIntrinsicDialogRole(element.role().value_or(""),
                                                                         element.subrole().value_or("")))
                        return false;
                    return ownsReplacingButton(element);
                });
        });
    if (!confirmation)
        return;
    const std::string description = fileDialogConfirmationDescription({*confirmation}, destination, panel);
    logger_.error("File dialog already shows an overwrite confirmation: {}", description);
    throw overwriteRefusal(kLeftOpenConfirmation, kAnswerLeftOpenConfirmation, description);
}

void SaveVerifier::requireNoOverwriteConfirmationShown(const UIAutomationTarget::ExactWindow& retainedTarget,
                                                       const ulmark::Element& panel,
                                                       const FileDialogDestination& destination) const {
    // Told apart by their place, not by their words: any dialog in the panel's window other than
    // the panel itself is a question still waiting for its answer. The window's other controls
    // are not: a document window holding a sheet panel may have a Replace of its own (a find
    // bar's).
    const RetainedFileDialogWindowObservation observation =
        retainedFileDialogWindowObservation(retainedTarget);
    const DialogLocator::FreshDialogElements fresh = locator_->freshDialogElements(
        observation.window, retainedTarget.identity().processIdentity(), std::nullopt);
    std::vector<ulmark::Element> nested;
    std::copy_if(
        fresh.structuralDialogs.begin(), fresh.structuralDialogs.end(), std::back_inserter(nested),
        [&](const ulmark::Element& dialog) { return !(dialog == panel) && !(dialog == observation.window); });
    if (nested.empty())
        return;
    const std::string description =
        fileDialogConfirmationDescription(nested, destination, observation.window);
    const bool confirms = std::any_of(nested.begin(), nested.end(), ownsReplacingButton);
    logger_.error("File dialog already shows a dialog inside it: {}", description);
    throw overwriteRefusal(confirms ? kLeftOpenConfirmation : kLeftOpenDialog, kAnswerLeftOpenConfirmation,
                           description);
}

void SaveVerifier::requireNoDialogRaisedSince(const PressedFileDialog& before,
                                              const UIAutomationTarget::ExactWindow& retainedTarget,
                                              const FileDialogDestination& destination) const {
    const WindowMutationIdentity& retained = retainedTarget.identity();
    const std::string owner = "PID:" + std::to_string(retained.ownerProcessIdentifier);
    std::vector<ulmark::Element> raised;
    for (const auto& window : applicationService_->listWindows(owner, 0.5F).data.windows) {
        if (before.ownerWindows.contains(window.windowID))
            continue;
        // A new window that is no dialog and holds none (a list of completions) asks nothing.
        const auto windowID = platform::narrow<std::uint32_t>(window.windowID);
        const auto element = windowID ? locator_->exactAccessibilityWindow(*windowID) : std::nullopt;
        if (!element || element->pid() != retained.ownerProcessIdentifier)
            continue;
        if (onReadLane(*element,
                       [element = *element](const SaveVerifier&) {
                           return DialogElementClassifier::hasIntrinsicDialogRole(element.role().value_or(""),
                                                                                  element.subrole().value_or(""));
                       }) ||
            !locator_->freshDialogElements(*element, retained.processIdentity(), std::nullopt)
                 .structuralDialogs.empty())
            raised.push_back(*element);
    }
    for (const auto& dialog : ownerWindowDialogs(retained).dialogs) {
        if (std::find(before.ownerDialogs.begin(), before.ownerDialogs.end(), dialog) ==
            before.ownerDialogs.end())
            raised.push_back(dialog);
    }
    if (raised.empty())
        return;
    const std::string description = fileDialogConfirmationDescription(raised, destination, before.panel);
    logger_.error("File dialog's application opened a dialog while the save ran: {}", description);
    throw overwriteRefusal("A dialog of the file dialog's application opened while this save ran, and this "
                           "save did not raise it.",
                           "Answer or close that dialog before saving again.", description);
}

void SaveVerifier::requireFileDialogOwnButton(const ulmark::Element& button, const ulmark::Element& panel,
                                              const FileDialogDestination& destination) const {
    // The button's ancestry up to the panel, read on its lane: the nearest dialog on the way, and
    // where the walk ended (the button itself is no dialog of its own).
    struct Ancestry {
        std::optional<ulmark::Element> dialog;
        std::optional<ulmark::Element> ancestor;
    };
    const Ancestry ancestry = onReadLane(button, [button, panel](const SaveVerifier&) {
        Ancestry read{std::nullopt, std::nullopt};
        bool atButton = true;
        ulmark::walkAncestors(button, [&](const ulmark::Element& current) -> std::optional<ulmark::Element> {
            if (!std::exchange(atButton, false)) {
                if (current == panel)
                    return std::nullopt;
                if (DialogElementClassifier::hasIntrinsicDialogRole(current.role().value_or(""),
                                                                    current.subrole().value_or(""))) {
                    read.dialog = current;
                    return std::nullopt;
                }
            }
            read.ancestor = current.parent();
            return read.ancestor;
        });
        return read;
    });
    const std::optional<ulmark::Element>& ancestor = ancestry.ancestor;
    if (ancestry.dialog) {
        const std::string description =
            fileDialogConfirmationDescription({*ancestor}, destination, panel);
        logger_.error("Requested file-dialog button belongs to a dialog inside it: {}", description);
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            ownsReplacingButton(*ancestor)
                ? "Requested button belongs to a confirmation the file dialog shows, not to the file "
                  "dialog."
                : "Requested button belongs to a dialog inside the file dialog, not to the file dialog.",
            kAnswerLeftOpenConfirmation, description, std::nullopt);
    }
    // A button whose place cannot be read may belong to anything.
    if (!ancestor || !(*ancestor == panel))
        throw overwriteRefusal("File dialog cannot tell whether the button to press belongs to it.",
                               "Observe the file dialog before retrying.");
}

SaveVerifier::RetainedFileDialogWindowObservation
SaveVerifier::retainedFileDialogWindowObservation(const UIAutomationTarget::ExactWindow& target) const {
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
            ? locator_->provenDialogWindow(*same.front(), retained.processIdentity())
            : std::nullopt;
    if (!window)
        throw overwriteRefusal("File-dialog exact window receipt changed before overwrite confirmation.");
    return RetainedFileDialogWindowObservation{*window, std::move(listed)};
}

std::vector<SaveVerifier::OverwriteConfirmationCandidate>
SaveVerifier::overwriteConfirmationCandidates(const UIAutomationTarget::ExactWindow& retainedTarget,
                                              std::optional<ulmark::Element>& observedWindow) const {
    const WindowMutationIdentity& retained = retainedTarget.identity();
    const RetainedFileDialogWindowObservation observation =
        retainedFileDialogWindowObservation(retainedTarget);
    const std::vector<ServiceWindowInfo>& listed = observation.listedWindows;
    observedWindow = observation.window;
    std::vector<OverwriteCandidate> found;
    const DialogLocator::FreshDialogElements fresh =
        locator_->freshDialogElements(observation.window, retained.processIdentity(), std::nullopt);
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
        if (const auto windowID = onReadLane(dialog, [dialog](const SaveVerifier& service) {
                return service.windowIdentityService().getWindowID(
                    file_dialog_steps::fileDialogOwningWindow(dialog, 0.5F), 0.5F);
            })) {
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

} // namespace tovik::automation
