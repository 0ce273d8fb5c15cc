/*
 * Takes an open or save panel to a requested folder and tells whether the panel shows it. The path
 * field route writes or types the path, commits it with Return and reads the field back; a missing
 * field or a mismatch hands over to the Cmd-Shift-G route. That second route does not compare the
 * folder reached, so requireFileDialogShowsDirectory is the separate check that throws on a
 * mismatch. Navigation results carry a label for the route taken, the combined outcome of the
 * steps and whether the panel was expanded along the way in a manner that calls for a refresh.
 */
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

// Moving an open or save panel to a directory: through its path field when it shows one, else
// (or when the field ends up showing something else) through its "Go to Folder" sheet.

namespace tovik::automation {

namespace {

using file_dialog_steps::expectedSavedPath;
using file_dialog_steps::recordStep;
using file_dialog_steps::stepsOutcome;

// A folder the panel's own path field may name: the text with "~" expanded, when that is
// absolute. A text that is not shows no folder: read against this process's working directory,
// it would name one the panel may not be in.
std::optional<std::string> fileDialogNavigationPath(const std::string& shown) {
    // With this and the check below, "" and "Documents" give no folder, "/tmp" is returned as it
    // stands, and "~/Documents" is returned once its "~" has become an absolute home path.
    if (shown.empty())
        return std::nullopt;
    std::string expanded = platform::fs::expandingTildeInPath(shown);
    if (!expanded.starts_with('/'))
        return std::nullopt;
    return expanded;
}

// The text the panel's path field shows, as read.
std::optional<std::string> fileDialogPathFieldText(const std::optional<ulmark::Element>& field) {
    if (!field)
        return std::nullopt;
    // The element is copied into the closure, so the read on the application's lane does not
    // depend on the caller's optional.
    auto shown = DialogAXReadRunner::offMainActor(field->underlyingElement.pid(), [field = *field] {
        return field.attribute(ulmark::Attribute<std::string>("AXValue"));
    });
    // An empty value counts as unreadable, so callers get either nothing or a text with at least
    // one character.
    if (!shown || shown->empty())
        return std::nullopt;
    return shown;
}

// Searches the panel afresh on each call, which is why navigateToDirectory can call it again after
// an expansion. The first field of the panel's own process with the exact identifier is returned;
// nothing means the path field route cannot be used.
std::optional<ulmark::Element> findFileDialogPathField(const DialogLocator& locator,
                                                       const ulmark::Element& dialog) {
    return locator.onReadLane(
        dialog, [dialog](const DialogLocator& onLane) -> std::optional<ulmark::Element> {
            for (const auto& field :
                 DialogLocator::elementsOfOwnProcess(dialog, onLane.collectTextFields(dialog))) {
                if (field.identifier() == "PathTextField")
                    return field;
            }
            return std::nullopt;
        });
}

// The gate is consulted for the keys of the chord, and the returned run says whether they were
// posted; fileDialogKeyInput turns anything else into a refusal.
platform::cg::InputGate::Run pressFileDialogChord(const std::vector<std::string>& keys,
                                                  platform::cg::InputGate& gate) {
    return ulmark::Element::performHotkey(keys, 0.05, gate);
}

// Has the signature fileDialogKeyInput expects of its key callback, so both commits pass it by
// name.
platform::cg::InputGate::Run pressFileDialogReturn(platform::cg::InputGate& gate) {
    return ulmark::Element::typeKey(ulmark::SpecialKey::return_, platform::cg::EventFlags(), gate);
}

} // namespace

namespace file_dialog_steps {

// The result is meant for reading, not for comparing: it is the physical path when one can be
// found, otherwise the field's raw text. A field showing "Documents" gives back "Documents",
// although that names no absolute folder. Use fileDialogShowsFolder to decide a match.
std::optional<std::string> fileDialogShownDirectory(const DialogLocator& locator,
                                                    const ulmark::Element& panel) {
    const auto shown = fileDialogPathFieldText(findFileDialogPathField(locator, panel));
    if (!shown)
        return std::nullopt;
    const auto path = fileDialogNavigationPath(*shown);
    const auto physical = path ? platform::fs::physicalPath(*path) : std::nullopt;
    return physical ? physical : shown;
}

// False covers a missing path field, an unreadable one, a relative text and a different folder
// alike. The match is left to the destination's own folder test rather than to a comparison of
// strings.
bool fileDialogShowsFolder(const DialogLocator& locator, const FileDialogDestination& destination,
                           const ulmark::Element& panel) {
    const auto shown = fileDialogPathFieldText(findFileDialogPathField(locator, panel));
    const auto path = shown ? fileDialogNavigationPath(*shown) : std::nullopt;
    return path && destination.isFolderAt(*path);
}

// Builds the text used in logs and failures. A full save path is preferred to the bare folder, and
// a missing panel reads like an unreadable one. With neither a destination nor a panel folder it
// gives "the save names no folder; the file dialog shows no readable folder".
std::string fileDialogPlaces(const DialogLocator& locator, const FileDialogDestination& destination,
                             const std::optional<ulmark::Element>& panel) {
    const std::optional<std::string> requested = expectedSavedPath(destination);
    const std::optional<std::string> shown = panel ? fileDialogShownDirectory(locator, *panel) : std::nullopt;
    const std::string asked = requested              ? "the save asks for " + *requested
                              : destination.folder() ? "the save asks for the folder " + *destination.folder()
                                                     : "the save names no folder";
    return asked + "; the file dialog shows " + (shown ? *shown : std::string("no readable folder"));
}

} // namespace file_dialog_steps

void FileDialogDriver::requireFileDialogShowsDirectory(const FileDialogDestination& destination,
                                                       const ulmark::Element& panel) const {
    if (file_dialog_steps::fileDialogShowsFolder(*locator_, destination, panel))
        return;
    // Reads the panel a second time, so the folder named in the failure may be newer than the one
    // that failed the check above.
    const std::string places = file_dialog_steps::fileDialogPlaces(*locator_, destination, panel);
    logger_.error("File dialog does not show the requested folder: {}", places);
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "File dialog does not show the requested folder after navigation.",
        "Observe the file dialog and navigate it again before retrying.", places, std::nullopt);
}

// With ensureExpanded the panel is expanded first, and a path field still missing leads directly
// to Go to Folder. Without it the panel is expanded only when no path field is found. Once a path
// field exists, both cases share the same write, commit and read-back.
FileDialogDriver::FileDialogNavigationResult
FileDialogDriver::navigateToDirectory(const FileDialogDestination& destination, const ulmark::Element& in,
                                      bool ensureExpanded, const OptionalText& appName) {
    // The folder is dereferenced below without another check, so callers must not pass a
    // destination that has none.
    PLATFORM_PRECONDITION(destination.folder().has_value(), "navigation has a folder to go to");
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        auto pathField = findFileDialogPathField(*locator_, in);
        if (ensureExpanded) {
            recordStep(steps, ensureFileDialogExpandedIfNeeded(in));
            // Expanding can bring a path field into view, so the lookup made before it is
            // replaced.
            pathField = findFileDialogPathField(*locator_, in);
        }
        // The key gates further down demand that the panel's process is frontmost, so focus is
        // settled before any route is chosen.
        recordStep(steps, ensureDialogFocus(in, appName));
        // Already resolved with the rest of the destination; what the panel shows counts only as
        // the folder it reaches.
        const std::string& requested = *destination.folder();
        // An expansion requested through ensureExpanded leaves this unchanged; only the one made
        // below for want of a path field alters it.
        FileDialogNavigationResult::TargetDisposition disposition =
            FileDialogNavigationResult::TargetDisposition::unchanged;
        if (!pathField && ensureExpanded) {
            recordStep(steps, navigateViaGoToFolder(requested, in, appName));
            return FileDialogNavigationResult{"go_to_folder", stepsOutcome(steps), disposition};
        }
        if (!pathField) {
            recordStep(steps, ensureFileDialogExpandedIfNeeded(in));
            pathField = findFileDialogPathField(*locator_, in);
            // Set before the field is tested again, so every later return reports the expansion,
            // whether or not it revealed a path field.
            disposition = FileDialogNavigationResult::TargetDisposition::refreshAfterExpansion;
            if (!pathField) {
                recordStep(steps, navigateViaGoToFolder(requested, in, appName));
                return FileDialogNavigationResult{"go_to_folder+auto_expand", stepsOutcome(steps),
                                                  disposition};
            }
        }
        std::string method;
        recordStep(steps, focusTextField(*pathField));
        // Every key of this route, the commit included, goes only to the path field.
        const FileDialogKeyTarget pathTarget{in, *pathField};
        const DesktopActionOutcome::Delivery valueDelivery{
            DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
            DesktopActionOutcome::Delivery::Mode::background};
        // The field and the path are captured by value for the closure that runs on the lane.
        const file_dialog_steps::FileDialogValueWrite written =
            locator_->changeOnLane(*pathField, valueDelivery, [field = *pathField, requested] {
                return file_dialog_steps::writeFileDialogValue(field, requested);
            });
        if (written == file_dialog_steps::FileDialogValueWrite::accepted) {
            recordStep(steps, file_dialog_steps::acceptedValueWrite());
            method = "path_textfield_axvalue";
        } else {
            // A result that is neither acceptance nor an answered error leaves no step of its own;
            // typing follows in both cases.
            if (written == file_dialog_steps::FileDialogValueWrite::answeredWithError)
                recordStep(steps, file_dialog_steps::answeredValueWrite());
            // Without the selection the typed path would be added to the one already shown.
            recordStep(steps, fileDialogKeyInput("select the path field", pathTarget,
                                                 [](platform::cg::InputGate& gate) {
                                                     return pressFileDialogChord({"cmd", "a"}, gate);
                                                 }));
            file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(75));
            recordStep(steps, typeTextValue(requested, 5000, pathTarget));
            method = "path_textfield_typed";
        }
        // Needed after a typed path and an accepted value alike. The gate ties Return to the path
        // field: if the focus has moved, the step fails instead of sending the key to another
        // element, such as a default button.
        recordStep(steps, fileDialogKeyInput("commit the path field", pathTarget, pressFileDialogReturn));
        // Leaves the panel time to act on Return; a read made too early could still find the old
        // folder and start the fallback for nothing.
        file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(250));
        if (const auto shown = fileDialogPathFieldText(pathField)) {
            const std::optional<std::string> actual = fileDialogNavigationPath(*shown);
            // Success means the field names the requested folder, not that it repeats the text
            // written. A relative or unexpandable text leaves no path and counts as a mismatch.
            if (actual && destination.isFolderAt(*actual))
                return FileDialogNavigationResult{method, stepsOutcome(steps), disposition};
            logger_.debug("PathTextField mismatch; Go to Folder.");
            logger_.debug("requested: {}, actual: {}", requested, actual.value_or(*shown));
        } else {
            logger_.debug("PathTextField did not expose an AXValue; falling back to Go to Folder");
        }
        recordStep(steps, navigateViaGoToFolder(requested, in, appName));
        // The label keeps both routes, as in "path_textfield_typed+fallback_go_to_folder". It says
        // what was tried, not that the panel arrived.
        return FileDialogNavigationResult{method + "+fallback_go_to_folder", stepsOutcome(steps),
                                          disposition};
    });
}

// Focus and expansion are settled again here because the fallback gets here after keys and waits
// that may have changed either. The returned outcome describes the input sent; the folder reached
// is not compared.
std::optional<DesktopActionOutcome> FileDialogDriver::navigateViaGoToFolder(const std::string& directoryPath,
                                                                            const ulmark::Element& dialog,
                                                                            const OptionalText& appName) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        recordStep(steps, ensureDialogFocus(dialog, appName));
        recordStep(steps, ensureFileDialogExpandedIfNeeded(dialog));
        logger_.debug("Navigating via Go to Folder (Cmd+Shift+G): {}", directoryPath);
        // The focus step is passed as a callback because it has to run again in the middle of the
        // sequence, after the chord.
        recordStep(steps, performGoToFolderKeyboardNavigation(
                              directoryPath, dialog, [&] { return ensureDialogFocus(dialog, appName); }));
        // Return has only just been sent, so the panel gets time to change folder before a caller
        // reads it.
        file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(450));
        return stepsOutcome(steps);
    });
}

// The order is fixed: list the text fields, send the chord, restore the focus, identify the new
// field, then select, type and commit in it. Listing the fields after the chord would include the
// new one and make it look old.
DesktopActionOutcome FileDialogDriver::performGoToFolderKeyboardNavigation(
    const std::string& directoryPath, const ulmark::Element& dialog,
    const std::function<std::optional<DesktopActionOutcome>()>& reassertFocus) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        // The chord goes to the panel; what follows only to the field it opens, a new one.
        const std::vector<ulmark::Element> fieldsBefore =
            onReadLane(dialog, [dialog](const FileDialogDriver& onLane) {
                return DialogLocator::elementsOfOwnProcess(dialog,
                                                           onLane.locator().collectTextFields(dialog));
            });
        // No field is named yet, so any focused element inside the panel will do for this chord.
        recordStep(steps, fileDialogKeyInput("open Go to Folder", FileDialogKeyTarget{dialog, std::nullopt},
                                             [](platform::cg::InputGate& gate) {
                                                 return pressFileDialogChord({"cmd", "shift", "g"}, gate);
                                             }));
        file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(250));
        recordStep(steps, reassertFocus());
        // If the chord opened nothing and the focus stayed on the name field, that field is
        // already in fieldsBefore and the lookup throws, so the path is not typed over the file
        // name. A field that passes is then the only one the remaining keys may reach.
        const FileDialogKeyTarget goToField{dialog, fileDialogOpenedField(dialog, fieldsBefore)};
        recordStep(steps, fileDialogKeyInput("select Go to Folder text", goToField,
                                             [](platform::cg::InputGate& gate) {
                                                 return pressFileDialogChord({"cmd", "a"}, gate);
                                             }));
        file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(75));
        recordStep(steps, typeTextValue(directoryPath, 5000, goToField, "type the Go to Folder path"));
        recordStep(steps, fileDialogKeyInput("commit Go to Folder", goToField, pressFileDialogReturn));
        auto outcome = stepsOutcome(steps);
        // This method must return an outcome, not an optional. By now keys have been sent, so an
        // accumulator without one is reported as indeterminate rather than as no change.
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
