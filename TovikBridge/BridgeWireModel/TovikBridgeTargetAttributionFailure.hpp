/*
 * Describes a failed target attribution as a code, a readable message and the stage at which it
 * happened. Two case lists generate the nested enums, pairing each case with a snake_case string.
 * A record is built either from an identity error, whose kind selects the code, or from the three
 * separate values, which is the route decode takes. In both cases the caller supplies the stage,
 * since the identity error is not asked for it.
 */
#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"

namespace tovik::bridge {

// Why no target could be attributed to an attested operation, and when.
struct TovikBridgeTargetAttributionFailure {
// The list macro is undefined again right after use, so its name does not leak into files that
// include this header.
#define TOVIK_ATTRIBUTION_STAGE_CASES(X) X(preDispatch, "pre_dispatch") X(postExecution, "post_execution")
    // The enum has to come before the members and constructors below that use Stage. Renaming a
    // string in the list changes the text paired with that case, which peers built with the old
    // list would not know.
    PLATFORM_NESTED_ENUM(Stage, TOVIK_ATTRIBUTION_STAGE_CASES)
#undef TOVIK_ATTRIBUTION_STAGE_CASES

    // The target identity errors, case for case in the same order.
#define TOVIK_ATTRIBUTION_CODE_CASES(X)                                                                      \
    X(invalidProcessIdentifier, "invalid_process_identifier")                                                \
    X(invalidWindowIdentifier, "invalid_window_identifier")                                                  \
    X(contradictoryProcessIdentifier, "contradictory_process_identifier")                                    \
    X(contradictoryProcessGeneration, "contradictory_process_generation")                                    \
    X(contradictoryWindowIdentifier, "contradictory_window_identifier")                                      \
    X(contradictoryWindowIdentity, "contradictory_window_identity")                                          \
    X(contradictoryWindowBounds, "contradictory_window_bounds")                                              \
    X(contradictoryFocusedElement, "contradictory_focused_element")                                          \
    X(invalidFocusedElement, "invalid_focused_element")                                                      \
    X(missingProcessGeneration, "missing_process_generation")                                                \
    X(incompleteExactWindow, "incomplete_exact_window")                                                      \
    X(invalidatedSnapshotReceipt, "invalidated_snapshot_receipt")                                            \
    X(invalidSnapshotIdentifier, "invalid_snapshot_identifier")                                              \
    X(snapshotSourceMismatch, "snapshot_source_mismatch")                                                    \
    X(coordinateReferenceMismatch, "coordinate_reference_mismatch")                                          \
    X(coordinateWindowMismatch, "coordinate_window_mismatch")                                                \
    X(coordinateBoundsMismatch, "coordinate_bounds_mismatch")
    PLATFORM_NESTED_ENUM(Code, TOVIK_ATTRIBUTION_CODE_CASES)
#undef TOVIK_ATTRIBUTION_CODE_CASES

    Code code = Code::invalidProcessIdentifier;
    // Free text that is not checked against the code, so a decoded record can pair any message
    // with any code.
    std::string message;
    // This default and the one on the code are overridden by both constructors. Declaring those
    // constructors also removes the implicit default constructor, so a failure cannot be created
    // without its values.
    Stage stage = Stage::preDispatch;

    // Stores the values as given, with no check that they fit together.
    TovikBridgeTargetAttributionFailure(Code code_, std::string message_, Stage stage_)
        : code(code_), message(std::move(message_)), stage(stage_) {}
    // The error's own code and description.
    TovikBridgeTargetAttributionFailure(const automation::DesktopTargetIdentityError& error, Stage stage_);

    // The code of the same name as the error's case.
    static Code codeFor(const automation::DesktopTargetIdentityError& error);

    // Compares all three members, message included, so two failures with the same code and stage
    // but different wording are unequal.
    friend bool operator==(const TovikBridgeTargetAttributionFailure&,
                           const TovikBridgeTargetAttributionFailure&) = default;

    static constexpr std::string_view typeName = "TovikBridgeTargetAttributionFailure";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeTargetAttributionFailure decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
