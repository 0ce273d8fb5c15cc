/*
 * Works out which folder a requested path means, refuses destinations that cannot work, and drives
 * the panel there with accessibility writes and keystrokes. The refusal checks read just the
 * request and the file system, so they can run before the panel is touched. navigateToDirectory
 * prefers the path field and reads it back after Return; navigateViaGoToFolder sends its keys
 * without reading the result. requireFileDialogShowsDirectory is therefore the check on where the
 * panel ended up, whichever route was taken. The driving methods record each input step in an
 * accumulator, from which the reported outcome is built.
 */
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

// Moving an open or save panel to a directory: through its path field when it shows one, else
// (or when the field ends up showing something else) through its "Go to Folder" sheet.

namespace tovik::automation {

namespace {

using file_dialog_steps::recordStep;
using file_dialog_steps::stepsOutcome;

// A path as the panel's own path field would name it: absolute, standardised, links resolved.
std::string fileDialogNavigationPath(const std::string& path) {
    // The requested folder and the text read from the panel both pass through here before they are
    // compared. If /a/link points to /a/real, either spelling becomes /a/real and the two match.
    return platform::fs::resolvingSymlinksInPath(platform::fs::absoluteStandardizedPath(path));
}

// An empty result is an ordinary answer, not an error: callers expand the panel, use the Go to
// Folder sheet, or treat the shown folder as unknown.
std::optional<ulmark::Element> findFileDialogPathField(const DialogService& service,
                                                       const ulmark::Element& dialog) {
    for (const auto& field : service.collectTextFields(dialog)) {
        if (field.identifier() == "PathTextField")
            return field;
    }
    return std::nullopt;
}

// Marks the request itself as the problem (invalidRequest). requireFileDialogShowsDirectory uses
// targetUnavailable instead, because there the panel is what failed to match.
DesktopActionFailure fileDialogDestinationRefusal(std::string message, std::string hint,
                                                  std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        std::move(message), std::move(hint), std::move(cause), std::nullopt);
}

// The longest path and the longest name the file system takes, in bytes (the path without its
// terminating NUL).
constexpr std::size_t kFileDialogPathBytes = PATH_MAX - 1;
// NAME_MAX, unlike PATH_MAX, leaves out the terminating NUL, so nothing is subtracted here. On
// macOS the two limits come to 1023 and 255.
constexpr std::size_t kFileDialogNameBytes = NAME_MAX;

// Lengths are bytes, not characters: a name of 130 two-byte letters is 260 bytes and is too long
// where the limit is 255.
bool fileDialogComponentTooLong(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        // The last component has no slash after it, so find gives npos; min turns that into the
        // end of the text, and the next start then ends the loop. For "/ab/c" the lengths measured
        // are 0, 2 and 1.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start > kFileDialogNameBytes)
            return true;
        start = end + 1;
    }
    return false;
}

// Names no target element, so the chord goes wherever keyboard focus is. Callers must have put
// focus on the dialog first.
void pressFileDialogChord(const std::vector<std::string>& keys) {
    ulmark::Element::performHotkey(keys, 0.05);
}

// Empty event flags make this a plain Return, without the modifiers of the chords sent before it.
void pressFileDialogReturn() {
    ulmark::Element::typeKey(ulmark::SpecialKey::return_, platform::cg::EventFlags());
}

} // namespace

// An existing folder is returned as it is, and an existing file gives its parent. For a missing
// path the extension decides: "/a/out.txt" gives "/a", while "/a/new" stays "/a/new" and is later
// refused by requireUsableFileDialogDestination because no such folder exists.
std::string DialogService::fileDialogNavigationDirectory(const std::string& path) {
    const std::string expanded = platform::fs::standardizedPath(path);
    const std::string resolved = fileDialogNavigationPath(expanded);
    std::optional<platform::fs::FileType> type;
    if (platform::fs::itemExists(resolved)) {
        try {
            type = platform::fs::statusFollowingLinks(resolved).type;
        } catch (...) {
            // The item can vanish or be unreadable between the two calls. It is then treated like
            // a missing one, and its extension decides.
            type.reset();
        }
    }
    // A folder is gone into whatever its name: "proj.v2" or "Photos.library" taken for a file
    // would send the save to the parent, over a file of the same name there.
    if (type == platform::fs::FileType::directory)
        return resolved;
    const bool hasExtension = file_dialog_steps::fileDialogPathExtension(resolved).has_value();
    // A set type can no longer be a directory at this point, so it means an existing non-folder,
    // whose parent is wanted even when the name has no extension.
    return type || hasExtension ? platform::fs::deletingLastPathComponent(resolved) : resolved;
}

// Throws on the first problem and returns quietly otherwise. Text checks come before the folder is
// looked up, and without a path the folder checks are skipped altogether.
void DialogService::requireUsableFileDialogDestination(const OptionalText& path,
                                                       const OptionalText& filename) {
    const std::string shorterPath = "Use a shorter path before retrying.";
    const std::string shorterName = "Use a shorter file name before retrying.";
    const std::string pathLimit = "File dialog path is longer than the system allows (" +
                                  std::to_string(kFileDialogPathBytes) + " bytes).";
    for (const OptionalText* text : {&path, &filename}) {
        // This has to come before any file system call: C path functions stop at a NUL, so "a\0b"
        // would be taken for "a".
        if (*text && (*text)->find('\0') != std::string::npos)
            throw fileDialogDestinationRefusal("File dialog path or file name holds a NUL character.",
                                               "Remove the NUL character before retrying.");
    }
    if (filename) {
        if (filename->size() > kFileDialogPathBytes)
            throw fileDialogDestinationRefusal(pathLimit, shorterName);
        // The name is split at slashes as a path would be. With macOS limits, a single 300-byte
        // name passes the path limit above and is caught here.
        if (fileDialogComponentTooLong(*filename))
            throw fileDialogDestinationRefusal("File dialog file name is longer than the system allows (" +
                                                   std::to_string(kFileDialogNameBytes) + " bytes).",
                                               shorterName);
    }
    if (!path)
        return;
    const std::string expanded = platform::fs::standardizedPath(*path);
    // Standardising can change the length, so the path is measured both as given and as expanded.
    if (path->size() > kFileDialogPathBytes || expanded.size() > kFileDialogPathBytes)
        throw fileDialogDestinationRefusal(pathLimit, shorterPath);
    if (fileDialogComponentTooLong(expanded))
        throw fileDialogDestinationRefusal(
            "File dialog path has a component longer than the system allows (" +
                std::to_string(kFileDialogNameBytes) + " bytes).",
            shorterPath);
    // Resolving links can lengthen the path, so the folder is measured again, alone and joined
    // with the name. With a limit of 1023, a 1019-byte folder passes alone, but a slash and a
    // 5-byte name bring it to 1025.
    const std::string directory = fileDialogNavigationDirectory(*path);
    if (directory.size() > kFileDialogPathBytes ||
        (filename && platform::fs::join(directory, *filename).size() > kFileDialogPathBytes))
        throw fileDialogDestinationRefusal(pathLimit, shorterPath);
    const std::string existingFolder = "Create the folder or name an existing one before retrying.";
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusFollowingLinks(directory);
    } catch (const platform::Error& error) {
        // Every platform::Error from the status call gets this message; the cause keeps the
        // underlying description.
        throw fileDialogDestinationRefusal("File dialog destination folder does not exist.", existingFolder,
                                           error.localizedDescription());
    }
    // Reached, for example, with "/a/notes.txt/x.md" where notes.txt is a regular file: the
    // missing last part has an extension, so its parent, the file, is taken as the folder.
    if (status.type != platform::fs::FileType::directory)
        throw fileDialogDestinationRefusal("File dialog destination is not a folder.", existingFolder,
                                           directory);
}

DialogService::OptionalText DialogService::fileDialogShownDirectory(const ulmark::Element& panel) const {
    const auto field = findFileDialogPathField(*this, panel);
    const auto shown = field ? field->attribute(ulmark::Attribute<std::string>("AXValue")) : std::nullopt;
    // An empty value must not go on to fileDialogNavigationPath, which makes its input absolute
    // and could name a folder the panel never showed.
    if (!shown || shown->empty())
        return std::nullopt;
    return fileDialogNavigationPath(*shown);
}

void DialogService::requireFileDialogShowsDirectory(const std::string& directoryPath,
                                                    const ulmark::Element& panel) const {
    const std::string requested = fileDialogNavigationPath(directoryPath);
    const OptionalText shown = fileDialogShownDirectory(panel);
    // Canonical equality is used instead of a byte comparison, so an accented letter stored as one
    // code point matches the same letter stored as a base plus a combining mark. An unreadable
    // folder counts as a mismatch.
    if (shown && platform::text::canonicallyEquals(*shown, requested))
        return;
    logger_.error("File dialog shows {} after navigation to {}", shown.value_or("no folder"), requested);
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "File dialog does not show the requested folder after navigation.",
        "Observe the file dialog and navigate it again before retrying.", std::nullopt, std::nullopt);
}

// The returned method string tells which route was taken. The disposition is refreshAfterExpansion
// just when this call expanded the panel without being asked to, because no path field was found.
DialogService::FileDialogNavigationResult DialogService::navigateToDirectory(const std::string& directoryPath,
                                                                             const ulmark::Element& in,
                                                                             bool ensureExpanded,
                                                                             const OptionalText& appName) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        auto pathField = findFileDialogPathField(*this, in);
        if (ensureExpanded) {
            recordStep(steps, ensureFileDialogExpandedIfNeeded(in));
            // Expansion can reveal the field or replace its element, so the earlier lookup is not
            // reused.
            pathField = findFileDialogPathField(*this, in);
        }
        recordStep(steps, ensureDialogFocus(in, appName));
        const std::string requested = fileDialogNavigationPath(directoryPath);
        FileDialogNavigationResult::TargetDisposition disposition =
            FileDialogNavigationResult::TargetDisposition::unchanged;
        // Expansion has already been tried here, so trying it again would gain nothing and the
        // sheet is used directly.
        if (!pathField && ensureExpanded) {
            recordStep(steps, navigateViaGoToFolder(requested, in, appName));
            return FileDialogNavigationResult{"go_to_folder", stepsOutcome(steps), disposition};
        }
        if (!pathField) {
            recordStep(steps, ensureFileDialogExpandedIfNeeded(in));
            pathField = findFileDialogPathField(*this, in);
            disposition = FileDialogNavigationResult::TargetDisposition::refreshAfterExpansion;
            if (!pathField) {
                recordStep(steps, navigateViaGoToFolder(requested, in, appName));
                return FileDialogNavigationResult{"go_to_folder+auto_expand", stepsOutcome(steps),
                                                  disposition};
            }
        }
        std::string method;
        recordStep(steps, focusTextField(*pathField));
        // Both the settable check and the write must succeed; if either says no, the path is typed
        // instead.
        if (pathField->isAttributeSettable("AXValue") &&
            pathField->setValue(ulmark::AttributeWriteValue(platform::Value::string(requested)), "AXValue")) {
            recordStep(steps, file_dialog_steps::acceptedValueWrite());
            method = "path_textfield_axvalue";
        } else {
            // Selecting the old text first makes the typed path replace it instead of being
            // inserted into it. The pause that follows gives the selection time to take effect.
            recordStep(steps, fileDialogGlobalInput("select the path field", 1, [] {
                           pressFileDialogChord({"cmd", "a"});
                       }));
            file_dialog_steps::fileDialogWait(*this, std::chrono::milliseconds(75));
            recordStep(steps, typeTextValue(requested, 5000));
            method = "path_textfield_typed";
        }
        // Both branches merely fill the field; Return is what asks the panel to go there. The wait
        // comes before the read-back so that the panel can react.
        recordStep(steps, fileDialogGlobalInput("commit the path field", 1, pressFileDialogReturn));
        file_dialog_steps::fileDialogWait(*this, std::chrono::milliseconds(250));
        const auto shown = pathField->attribute(ulmark::Attribute<std::string>("AXValue"));
        if (shown && !shown->empty()) {
            const std::string actual = fileDialogNavigationPath(*shown);
            if (platform::text::canonicallyEquals(actual, requested))
                return FileDialogNavigationResult{method, stepsOutcome(steps), disposition};
            logger_.debug("PathTextField mismatch; Go to Folder.");
            logger_.debug("requested: {}, actual: {}", requested, actual);
        } else {
            logger_.debug("PathTextField did not expose an AXValue; falling back to Go to Folder");
        }
        // The method keeps the first attempt in its name, as in
        // "path_textfield_typed+fallback_go_to_folder".
        recordStep(steps, navigateViaGoToFolder(requested, in, appName));
        return FileDialogNavigationResult{method + "+fallback_go_to_folder", stepsOutcome(steps),
                                          disposition};
    });
}

std::optional<DesktopActionOutcome> DialogService::navigateViaGoToFolder(const std::string& directoryPath,
                                                                         const ulmark::Element& dialog,
                                                                         const OptionalText& appName) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        recordStep(steps, ensureDialogFocus(dialog, appName));
        recordStep(steps, ensureFileDialogExpandedIfNeeded(dialog));
        logger_.debug("Navigating via Go to Folder (Cmd+Shift+G): {}", directoryPath);
        recordStep(steps, performGoToFolderKeyboardNavigation(
                              directoryPath, [&] { return ensureDialogFocus(dialog, appName); }));
        // Gives the sheet time to close and the panel time to load the folder before the caller
        // goes on.
        file_dialog_steps::fileDialogWait(*this, std::chrono::milliseconds(450));
        return stepsOutcome(steps);
    });
}

DesktopActionOutcome DialogService::performGoToFolderKeyboardNavigation(
    const std::string& directoryPath,
    const std::function<std::optional<DesktopActionOutcome>()>& reassertFocus) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        recordStep(steps, fileDialogGlobalInput("open Go to Folder", 1, [] {
                       pressFileDialogChord({"cmd", "shift", "g"});
                   }));
        file_dialog_steps::fileDialogWait(*this, std::chrono::milliseconds(250));
        // Opening the sheet can move focus, and the keys that follow go to whatever holds it.
        // Without this step, the path and the Return could land in another window.
        recordStep(steps, reassertFocus());
        recordStep(steps, fileDialogGlobalInput("select Go to Folder text", 1, [] {
                       pressFileDialogChord({"cmd", "a"});
                   }));
        file_dialog_steps::fileDialogWait(*this, std::chrono::milliseconds(75));
        // The unit count is in user-visible characters, not bytes: "/tmp/é" counts as 6, though it
        // takes 7 bytes in composed UTF-8.
        recordStep(steps,
                   fileDialogGlobalInput(
                       "type the Go to Folder path", platform::text::graphemeCount(directoryPath), [&] {
                           ulmark::Element::typeText(directoryPath, 0.005, [this] { checkTypingBudget(); });
                       }));
        recordStep(steps, fileDialogGlobalInput("commit Go to Folder", 1, pressFileDialogReturn));
        auto outcome = stepsOutcome(steps);
        // Keys have already been sent by now, so a missing outcome is reported as indeterminate. A
        // refusal would wrongly tell the caller that nothing had been dispatched.
        if (!outcome)
            throw DesktopActionFailure::indeterminate(
                DesktopActionOutcome::Route::local, std::nullopt,
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                "Go to Folder completed without a canonical input outcome.",
                "Observe the file dialog before retrying.", std::nullopt);
        return *outcome;
    });
}

} // namespace tovik::automation
