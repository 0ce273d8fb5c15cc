/*
 * Models the receipt failures as one value that holds exactly one case and can be thrown and
 * compared. A macro list pairs each payload-free case with its factory and text; it is expanded
 * here into structs and factories and stays defined because the source file expands it again for
 * the descriptions. The window observation case is written out by hand since it carries a stage
 * and an optional code. Errors are made through the factories, and the order of the cases in the
 * accessor list fixes their numeric codes.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Every way reading, pinning or re-checking a focused-element receipt can fail, each with a
// fixed description.
class FocusedElementReceiptError : public platform::Error {
public:
    // Which read of the window observation failed; the raw text appears in the description.
#define TOVIK_WINDOW_OBSERVATION_STAGE_CASES(X)                                                              \
    X(inventory, "AXWindows")                                                                                \
    X(inventoryWindowID, "AXWindows window identifier")                                                      \
    X(owningWindow, "focused element AXWindow")                                                              \
    X(owningWindowID, "focused element owning window identifier")
    // Each raw text is spliced into the error description, so rewording one changes the message.
    // This list is undefined straight afterwards, unlike the plain-case list below, which the
    // source file still needs.
    PLATFORM_NESTED_ENUM(WindowObservationStage, TOVIK_WINDOW_OBSERVATION_STAGE_CASES)
#undef TOVIK_WINDOW_OBSERVATION_STAGE_CASES

    struct WindowObservationFailed {
        WindowObservationStage stage = WindowObservationStage::inventory;
        // The accessibility error code of the failed read; absent when the read succeeded but
        // gave no usable value.
        std::optional<std::int32_t> errorCode;
        // Stage and code both count, so two failures of the same stage with different codes are
        // different errors.
        bool operator==(const WindowObservationFailed&) const = default;
    };

    // The cases without payload: case struct, factory, description.
#define TOVIK_FOCUSED_ELEMENT_RECEIPT_ERROR_PLAIN_CASES(X)                                                   \
    X(MissingProcessIdentifier, missingProcessIdentifier,                                                    \
      "The focused element has no target process identifier.")                                               \
    X(MissingWindowIdentifier, missingWindowIdentifier,                                                      \
      "The focused element has no exact owning window identifier.")                                          \
    X(MissingWindowBounds, missingWindowBounds,                                                              \
      "The focused element target has no immutable window bounds receipt.")                                  \
    X(MissingElementFrame, missingElementFrame, "The focused element has no non-empty accessibility frame.") \
    X(FocusedAttributeNotSettable, focusedAttributeNotSettable,                                              \
      "The selected element does not expose a writable AXFocused attribute.")                                \
    X(FocusedAttributeUnreadable, focusedAttributeUnreadable,                                                \
      "The selected element's AXFocused attribute could not be read.")                                       \
    X(FocusNotConfirmed, focusNotConfirmed, "The selected element did not report AXFocused=true.")           \
    X(NoFocusedElement, noFocusedElement, "The exact target window reports no focused element.")             \
    X(MultipleFocusedElements, multipleFocusedElements,                                                      \
      "The exact target window reports multiple focused elements.")                                          \
    X(ElementOutsideWindow, elementOutsideWindow,                                                            \
      "The focused element frame is outside the exact target window bounds.")                                \
    X(ProcessMismatch, processMismatch, "The focused element belongs to a different process.")               \
    X(WindowMismatch, windowMismatch, "The focused element belongs to a different window.")                  \
    X(WindowNotFound, windowNotFound,                                                                        \
      "The exact target window was absent from the readable application window list.")                       \
    X(RoleMismatch, roleMismatch, "The focused element role changed.")                                       \
    X(FrameMismatch, frameMismatch, "The focused element frame changed.")                                    \
    X(IdentifierMismatch, identifierMismatch, "The focused element identifier changed.")                     \
    X(TitleMismatch, titleMismatch, "The focused element title changed.")

// A row becomes an empty struct and a static factory whose name differs in its first letter:
// RoleMismatch gives the struct RoleMismatch and the function roleMismatch(). The description is
// not used in this expansion but has to be accepted, because the list passes three arguments per
// row. With no members to compare, two values of one such struct are equal.
#define TOVIK_DETAIL_RECEIPT_CASE_STRUCT(Case, name, description)                                            \
    struct Case {                                                                                            \
        bool operator==(const Case&) const = default;                                                        \
    };                                                                                                       \
    static FocusedElementReceiptError name() {                                                               \
        return FocusedElementReceiptError(Case{});                                                           \
    }
    // Expanding inside the class gives nested types such as MultipleFocusedElements, which the
    // resolver asks for by type when it decides whether a failure can be recovered. The factories
    // may construct the enclosing class here because member function bodies are compiled as if
    // they stood after it.
    TOVIK_FOCUSED_ELEMENT_RECEIPT_ERROR_PLAIN_CASES(TOVIK_DETAIL_RECEIPT_CASE_STRUCT)
#undef TOVIK_DETAIL_RECEIPT_CASE_STRUCT

    static FocusedElementReceiptError windowObservationFailed(WindowObservationStage stage,
                                                              std::optional<std::int32_t> errorCode) {
        // The code is kept as given; passing none selects the wording without a number.
        return FocusedElementReceiptError(WindowObservationFailed{stage, errorCode});
    }

    // This list is kept by hand next to the macro list: a plain case added above has to be added
    // here too, or its factory has no alternative to construct. The position matters as well,
    // because code() returns it: WindowObservationFailed is 0, MissingProcessIdentifier 1 and
    // TitleMismatch 17. Adding a case at the end keeps the existing numbers.
    PLATFORM_PAYLOAD_ACCESSORS(FocusedElementReceiptError, WindowObservationFailed, MissingProcessIdentifier,
                               MissingWindowIdentifier, MissingWindowBounds, MissingElementFrame,
                               FocusedAttributeNotSettable, FocusedAttributeUnreadable, FocusNotConfirmed,
                               NoFocusedElement, MultipleFocusedElements, ElementOutsideWindow,
                               ProcessMismatch, WindowMismatch, WindowNotFound, RoleMismatch, FrameMismatch,
                               IdentifierMismatch, TitleMismatch)

public:
    // Each case yields a text, so the optional that the base interface asks for is filled here in
    // every case.
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        // The index counts from zero, so elementOutsideWindow() reports 10. The accessibility
        // error code is a separate number and stays in the payload.
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::automation
