/*
 * Defines the typed failures a dialog operation can report and the way each is built. A failure is
 * one case struct wrapped in a DialogError: three cases carry text about what went wrong, the
 * others are empty structs generated from one macro list. Callers go through the static factories,
 * which move their arguments into the case, and the platform's accessor macro supplies the storage
 * that the numeric code is read from.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// The errors of the dialog service; each case knows only its description.
class DialogError : public platform::Error {
public:
    struct ButtonNotFound {
        std::string buttonText;
        // The titles of the buttons the dialog offered when none answered, in the dialog's order;
        // empty when they could not be read.
        std::vector<std::string> offeredButtons;
        // Order counts in this comparison: an error offering Save, Cancel differs from one
        // offering Cancel, Save.
        bool operator==(const ButtonNotFound&) const = default;
    };
    struct FileVerificationFailed {
        std::string expectedPath;
        bool operator==(const FileVerificationFailed&) const = default;
    };
    // All three fields are plain strings, so swapped arguments still compile. Nothing here derives
    // the directory from the path; the caller supplies both and must keep them consistent.
    struct FileSavedToUnexpectedDirectory {
        std::string expectedDirectory;
        std::string actualDirectory;
        std::string actualPath;
        bool operator==(const FileSavedToUnexpectedDirectory&) const = default;
    };

    // The cases without payload: case struct, factory, description.
#define TOVIK_DIALOG_ERROR_PLAIN_CASES(X)                                                                    \
    X(NoActiveDialog, noActiveDialog, "No active dialog window found.")                                      \
    X(DialogNotFound, dialogNotFound, "Dialog not found.")                                                   \
    X(NoFileDialog, noFileDialog, "No file dialog (Save/Open) found.")                                       \
    X(FieldNotFound, fieldNotFound, "Field not found.")                                                      \
    X(InvalidFieldIndex, invalidFieldIndex, "Invalid field index.")                                          \
    X(NoTextFields, noTextFields, "No text fields found in dialog.")                                         \
    X(NoDismissButton, noDismissButton, "No dismiss button found in dialog.")                                \
    X(InputSuppressedUnderTests, inputSuppressedUnderTests,                                                  \
      "Dialog keyboard input is suppressed under tests; inject a typeCharacterHandler to record input.")

// Turns one list row into an empty struct and its factory: the NoFileDialog row yields struct
// NoFileDialog and noFileDialog(). The description is left unused by this expansion. The helper is
// undefined after use, while the list itself stays defined for whoever includes the header.
#define TOVIK_DETAIL_DIALOG_ERROR_CASE_STRUCT(Case, name, description)                                       \
    struct Case {                                                                                            \
        bool operator==(const Case&) const = default;                                                        \
    };                                                                                                       \
    static DialogError name() {                                                                              \
        return DialogError(Case{});                                                                          \
    }
    TOVIK_DIALOG_ERROR_PLAIN_CASES(TOVIK_DETAIL_DIALOG_ERROR_CASE_STRUCT)
#undef TOVIK_DETAIL_DIALOG_ERROR_CASE_STRUCT

    static DialogError buttonNotFound(std::string buttonText, std::vector<std::string> offeredButtons = {}) {
        return DialogError(ButtonNotFound{std::move(buttonText), std::move(offeredButtons)});
    }
    static DialogError fileVerificationFailed(std::string expectedPath) {
        return DialogError(FileVerificationFailed{std::move(expectedPath)});
    }
    static DialogError fileSavedToUnexpectedDirectory(std::string expectedDirectory,
                                                      std::string actualDirectory, std::string actualPath) {
        return DialogError(FileSavedToUnexpectedDirectory{std::move(expectedDirectory),
                                                          std::move(actualDirectory), std::move(actualPath)});
    }

    // Written out by hand, not generated from the plain list: a new plain case has to be added in
    // both places.
    PLATFORM_PAYLOAD_ACCESSORS(DialogError, ButtonNotFound, FileVerificationFailed,
                               FileSavedToUnexpectedDirectory, NoActiveDialog, DialogNotFound, NoFileDialog,
                               FieldNotFound, InvalidFieldIndex, NoTextFields, NoDismissButton,
                               InputSuppressedUnderTests)

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        // Depends on the case alone, never its payload: two ButtonNotFound errors with different
        // texts share a code. Reordering the alternatives in the storage would renumber the codes.
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::automation
