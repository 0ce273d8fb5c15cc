/*
 * Declares the closed set of standard error codes and the lookup of their default advice. One list
 * of name and wire string pairs is handed to the platform's enum macro, so the enumerators and the
 * strings used for printing and parsing come from the same place and cannot drift apart.
 * StandardizedError builds on both halves: each error names one code, and its default recovery
 * suggestion is looked up from that code. The advice itself lives in the source file, as a switch
 * over the same enumerators.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik {

// The closed vocabulary of error codes (`platform::rawValue` gives the wire string,
// `platform::fromRawValue` parses one). The wire strings travel in the bridge's error envelope,
// in desktop-action failures and in lifecycle failure metadata, and retry policies select by
// them, so they are spelled exactly and parsed only by exact, case-sensitive match.
#define TOVIK_STANDARD_ERROR_CODE_CASES(X)                                                                   \
    X(screenRecordingPermissionDenied, "PERMISSION_DENIED_SCREEN_RECORDING")                                 \
    X(accessibilityPermissionDenied, "PERMISSION_DENIED_ACCESSIBILITY")                                      \
    X(eventSynthesizingPermissionDenied, "PERMISSION_DENIED_EVENT_SYNTHESIZING")                             \
    X(applicationNotFound, "APP_NOT_FOUND")                                                                  \
    X(windowNotFound, "WINDOW_NOT_FOUND")                                                                    \
    X(elementNotFound, "ELEMENT_NOT_FOUND")                                                                  \
    X(sessionNotFound, "SESSION_NOT_FOUND")                                                                  \
    X(snapshotNotFound, "SNAPSHOT_NOT_FOUND")                                                                \
    X(snapshotStale, "SNAPSHOT_STALE")                                                                       \
    X(fileNotFound, "FILE_NOT_FOUND")                                                                        \
    X(menuNotFound, "MENU_NOT_FOUND")                                                                        \
    X(captureFailed, "CAPTURE_FAILED")                                                                       \
    X(interactionFailed, "INTERACTION_FAILED")                                                               \
    X(browserTargetLocked, "BROWSER_TARGET_LOCKED")                                                          \
    X(accessibilityIncomplete, "ACCESSIBILITY_INCOMPLETE")                                                   \
    X(timeout, "TIMEOUT")                                                                                    \
    X(cancelled, "CANCELLED")                                                                                \
    X(invalidInput, "INVALID_INPUT")                                                                         \
    X(invalidCoordinates, "INVALID_COORDINATES")                                                             \
    X(invalidDisplayIndex, "INVALID_DISPLAY_INDEX")                                                          \
    X(invalidWindowIndex, "INVALID_WINDOW_INDEX")                                                            \
    X(ambiguousAppIdentifier, "AMBIGUOUS_APP_IDENTIFIER")                                                    \
    X(fileIOError, "FILE_IO_ERROR")                                                                          \
    X(configurationError, "CONFIGURATION_ERROR")                                                             \
    X(unknownError, "UNKNOWN_ERROR")                                                                         \
    X(aiProviderUnavailable, "AI_PROVIDER_UNAVAILABLE")                                                      \
    X(aiAnalysisFailed, "AI_ANALYSIS_FAILED")
// The expansion takes the cases in the order of the list, and the tests compare that order with
// their own table, so a new code has to be entered at the same position in both. It also needs a
// label in the switch of defaultRecoverySuggestion(); without one it falls through to the final
// return and has no advice. Renaming an enumerator leaves the wire format alone, while editing its
// string changes what peers send and match. The list macro is undefined right afterwards because
// macros ignore namespaces and would otherwise reach every file that includes this one.
PLATFORM_ENUM(StandardErrorCode, TOVIK_STANDARD_ERROR_CODE_CASES)
#undef TOVIK_STANDARD_ERROR_CODE_CASES

// The recovery suggestion a standardized error offers by default for `code`, if the code has one.
std::optional<std::string> defaultRecoverySuggestion(StandardErrorCode code);

} // namespace tovik
