#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDestination.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

// What the proof of a save reads and answers: the panel as Save was pressed in it, the entries a
// press could write as they stood before it, the search's request and what it found.

namespace tovik::automation {

// The panel Save was pressed in and what its owner showed right then. Afterwards any dialog
// in the panel's window other than the panel itself, any window of the owner that was not
// listed, and any dialog another of its windows did not hold, is a confirmation holding the
// save back, whatever its buttons say.
struct PressedFileDialog {
    ulmark::Element panel;
    std::set<std::int64_t> ownerWindows;
    // The dialogs inside the owner's other windows (a sheet of a document window).
    std::vector<ulmark::Element> ownerDialogs;
};
// Entries of the file system by path, as each stood when it was looked at (a link itself).
using SavedFileEntries = std::map<std::string, platform::fs::FileStatus>;
struct SavedFileVerificationRequest {
    // Whose document may prove the save: the panel's own process ("PID:<n>"), whether the
    // request named an application or not; absent, no document is read.
    std::optional<std::string> appName;
    std::optional<std::string> priorDocumentPath;
    // Where the save was asked to land (for a request that named no folder, the folder the
    // panel showed at the press, when it showed one); every check of the search reads it.
    FileDialogDestination destination;
    std::optional<std::string> expectedBaseName;
    platform::Date startedAt;
    // The same moment on the continuous clock: the search runs until it plus `timeout`, and at
    // least for the verifier's grace after `pressedOn`: an application may write the file a
    // moment after the press.
    platform::ContinuousClock::time_point startedOn;
    platform::ContinuousClock::time_point pressedOn;
    double timeout = 5;
    // Something was at the expected path when Save was pressed, so the save asks to replace
    // it. Only then may the application's document name a numbered variant of the name
    // ("final 2.txt") as the save, and a directory at the expected path then proves nothing
    // by its own times.
    bool expectedPathTaken = false;
    UIAutomationTarget::ExactWindow retainedTarget;
    // What the press this search follows (Save, or Replace) could write, as it stood right
    // before that press (`savedFileEntriesBeforePress`): an entry proves the write only when
    // it is not the one recorded here.
    SavedFileEntries beforePress = {};
    // Set when the search follows a press: it then watches for confirmations.
    std::optional<PressedFileDialog> pressed = std::nullopt;

    // `expectedSavedPath` of the destination.
    std::optional<std::string> expectedPath() const;
};
struct SavedFileVerification {
    std::string path;
    // "document_path", "expected_path" or "fallback_search".
    std::string foundVia;
};
struct CompletedSavedFileVerification {
    SavedFileVerification verification;
    bool overwriteConfirmed = false;
    UIAutomationTarget::ExactWindow target;
};

} // namespace tovik::automation
