#pragma once

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDestination.hpp"
#include "TovikAutomationKit/FileDialogs/SavedFileVerificationRequest.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

// What every stage of open and save panel handling shares: one accumulator of the steps a stage
// dispatched, and the rule that any error leaving the stage says what had been dispatched first.

namespace tovik::automation::file_dialog_steps {

// Records the outcome of a step that reported one.
inline void recordStep(DesktopActionSequenceAccumulator& steps,
                       const std::optional<DesktopActionOutcome>& outcome) {
    if (outcome)
        steps.record(DesktopActionSequenceAccumulator::Step::outcome(*outcome));
}

// The success resolution's outcome: nothing when no step reported one.
inline std::optional<DesktopActionOutcome> stepsOutcome(const DesktopActionSequenceAccumulator& steps) {
    return steps.successResolution().outcome;
}

// A value written through accessibility: one unit, not yet seen.
inline DesktopActionOutcome valueWriteOutcome(DesktopActionOutcome::DispatchedUnverifiedEvidence evidence) {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                       DesktopActionOutcome::Delivery::Mode::background},
        evidence, DesktopActionOutcome::DispatchUnitCount::make(1));
}

// A value written through accessibility, taken by the application.
inline DesktopActionOutcome acceptedValueWrite() {
    return valueWriteOutcome(DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted);
}

// What a value write through accessibility came to: the field takes none, so nothing was sent;
// the application took it; or it answered the write with an error, which may land all the same.
enum class FileDialogValueWrite { notSettable, accepted, answeredWithError };

// Writes `value` to the field's AXValue where it is settable.
inline FileDialogValueWrite writeFileDialogValue(const ulmark::Element& field, const std::string& value) {
    if (!field.isAttributeSettable("AXValue"))
        return FileDialogValueWrite::notSettable;
    return field.setValue(ulmark::AttributeWriteValue(platform::Value::string(value)), "AXValue")
               ? FileDialogValueWrite::accepted
               : FileDialogValueWrite::answeredWithError;
}

// A value write the application answered with an error: one unit out whose effect may still
// come, so the keys that follow it are never told as the first thing sent.
inline DesktopActionOutcome answeredValueWrite() {
    return valueWriteOutcome(DesktopActionOutcome::DispatchedUnverifiedEvidence::operationStillRunning);
}

// What an error raised during file-dialog work becomes once `after` holds what was dispatched.
std::exception_ptr preservingFileDialogFailure(std::exception_ptr error,
                                               const DesktopActionSequenceAccumulator& after,
                                               const std::optional<UIAutomationTarget::ExactWindow>& target);

// Refuses, before anything is sent, a destination whose entry is an ordinary folder now.
void requireNoOrdinaryFolderAtEntry(const FileDialogDestination& destination);

// The folder the panel is navigated to: the destination's, when the request gave a path.
std::optional<std::string> fileDialogNavigationDirectory(const FileDialogDestination& destination);

// The destination's entry in its folder; absent without either.
std::optional<std::string> expectedSavedPath(const FileDialogDestination& destination);

// The name a saved file is looked for by: the file name asked for, else the expected path's last
// component, either without its extension.
std::optional<std::string> expectedSavedBaseName(const std::optional<std::string>& filename,
                                                 const std::optional<std::string>& expectedPath);

// What the caller is told of a proven save, in `details`: where it landed, how it was found,
// whether it is the expected path and folder; a save outside the destination's folder is refused.
void recordSavedFileVerification(const CompletedSavedFileVerification& verification,
                                 const FileDialogDestination& destination,
                                 std::map<std::string, std::string>& details);

// Runs `body`; whatever it throws leaves as the preserved failure of `steps` (read when thrown).
template <typename F>
auto preservingSteps(const DesktopActionSequenceAccumulator& steps,
                     const std::optional<UIAutomationTarget::ExactWindow>& target, F&& body) {
    try {
        return body();
    } catch (...) {
        std::rethrow_exception(preservingFileDialogFailure(std::current_exception(), steps, target));
    }
}

// An element's children read non-strictly and its attached sheets, sheets first, each once, all
// of its own process; what cannot be read counts as none. Read on the element's lane when asked
// for on the main actor.
inline std::vector<ulmark::Element> fileDialogSheetFirstChildren(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element] {
        return DialogLocator::elementsOfOwnProcess(
            element, DialogTraversal::sheetFirstChildren(
                         element.children(false).value_or(std::vector<ulmark::Element>{}),
                         element.sheets().value_or(std::vector<ulmark::Element>{}),
                         [](const ulmark::Element& child) { return child.role() == "AXSheet"; }));
    });
}

// The extension of a path's last component: what follows its last dot, when that dot neither
// starts the name nor ends it.
inline std::optional<std::string> fileDialogPathExtension(const std::string& path) {
    const std::string name = platform::fs::lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size())
        return std::nullopt;
    return name.substr(dot + 1);
}

// Whether the entry at `path` is a package, as the desktop's workspace knows it: a folder of its
// own (never a link to one) of a type its applications save whole. A dot in a folder's name
// makes no package ("archive.2023", "v1.2"): such a folder holds files of its own.
inline bool fileDialogIsPackage(const std::string& path) {
    return platform::workspace::backend()->isFilePackage(path);
}

// The last component of a path without its extension.
inline std::string fileDialogBaseName(const std::string& path) {
    const std::string name = platform::fs::lastPathComponent(path);
    const auto extension = fileDialogPathExtension(name);
    return extension ? name.substr(0, name.size() - extension->size() - 1) : name;
}

// The cancellable wait of file-dialog handling.
inline void fileDialogWait(const DialogDiscoveryReaders& readers, std::chrono::milliseconds duration) {
    readers.sleep(duration);
}

// The folder the panel's path field shows, for what the caller is told: as the file system
// names it when it reaches one, else as shown; nothing when it shows none.
std::optional<std::string> fileDialogShownDirectory(const DialogLocator& locator,
                                                    const ulmark::Element& panel);
// Whether the panel's path field shows the destination's folder itself.
bool fileDialogShowsFolder(const DialogLocator& locator, const FileDialogDestination& destination,
                           const ulmark::Element& panel);
// What a refusal tells the caller of the two places at stake: the path (or folder) the save
// asks for and the folder `panel` shows.
std::string fileDialogPlaces(const DialogLocator& locator, const FileDialogDestination& destination,
                             const std::optional<ulmark::Element>& panel);

} // namespace tovik::automation::file_dialog_steps
