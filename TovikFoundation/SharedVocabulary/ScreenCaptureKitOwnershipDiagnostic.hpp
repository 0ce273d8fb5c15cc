/*
 * Defines a throwable value that holds a kind, a stage, a message and whatever is known of the
 * processes involved. Its data is set by the constructor and there are no setters, so code that
 * learns the host later asks `selectingHost` for a changed copy. Handlers that catch the base
 * class see a generic code and the composed message, while code that needs the parts uses the
 * accessors or the JSON form. A new field has to be carried through the constructor, both JSON
 * functions and the equality operator together.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"

namespace tovik {

// Why the cross-process ScreenCaptureKit ownership check refused or failed. Thrown as an error,
// reported as a standardized capture failure, and carried as JSON inside desktop-action
// failures, the bridge's error envelope and the readiness verdict.
class ScreenCaptureKitOwnershipDiagnostic final : public StandardizedError {
public:
// Each entry pairs an enumerator with the string used for it in JSON, so renaming a string changes
// the format that peers read. `unknown` must stay in the list, as decoding falls back to it.
#define TOVIK_SCK_DIAGNOSTIC_KIND_CASES(X)                                                                   \
    X(fileSystem, "fileSystem")                                                                              \
    X(systemCall, "systemCall")                                                                              \
    X(unsafeDirectory, "unsafeDirectory")                                                                    \
    X(unsafeLockFile, "unsafeLockFile")                                                                      \
    X(invalidOwnerIdentity, "invalidOwnerIdentity")                                                          \
    X(invalidOwnerReceipt, "invalidOwnerReceipt")                                                            \
    X(ownedByAnotherProcess, "ownedByAnotherProcess")                                                        \
    X(uncoordinatedProcesses, "uncoordinatedProcesses")                                                      \
    X(uncoordinatedHosts, "uncoordinatedHosts")                                                              \
    X(timedOut, "timedOut")                                                                                  \
    X(cancelled, "cancelled")                                                                                \
    X(unavailable, "unavailable")                                                                            \
    X(unknown, "unknown")
    // The list macro is undefined right after use, so its name does not leak into files that
    // include this header.
    PLATFORM_NESTED_ENUM(Kind, TOVIK_SCK_DIAGNOSTIC_KIND_CASES)
#undef TOVIK_SCK_DIAGNOSTIC_KIND_CASES

#define TOVIK_SCK_DIAGNOSTIC_STAGE_CASES(X)                                                                  \
    X(registration, "registration")                                                                          \
    X(preparation, "preparation")                                                                            \
    X(entry, "entry")                                                                                        \
    X(admission, "admission")                                                                                \
    X(unknown, "unknown")
    PLATFORM_NESTED_ENUM(Stage, TOVIK_SCK_DIAGNOSTIC_STAGE_CASES)
#undef TOVIK_SCK_DIAGNOSTIC_STAGE_CASES

    // What is known of one process; every field may be missing.
    struct ProcessEvidence {
        // Signed, and printed without a check, so -1 reads "PID -1".
        std::optional<std::int32_t> processIdentifier;
        // Printed as "generation". An operating system reuses process identifiers, so the number
        // above does not by itself tell an earlier process from a later one.
        std::optional<std::uint64_t> processStartIdentity;
        // Printed bare, the only part of the description without a label.
        std::optional<std::string> executablePath;
        std::optional<std::string> socketPath;
        std::optional<std::string> buildIdentity;
        // Printed after the label "CDHash".
        std::optional<std::string> codeSignatureHash;

        // "PID 12, generation 99, /path", or "unknown process identity" when nothing is known.
        std::string description() const;

        // Omits the fields that are missing, so the keys present tell a reader exactly what was
        // known.
        void encode(platform::json::Encoder& encoder) const;
        // Accepts an empty object, and reads a null field as missing; a value of the wrong type or
        // out of range throws.
        static ProcessEvidence decode(const platform::json::Decoder& decoder);

        // Defaulted, so a field added to this struct joins the comparison by itself, unlike in the
        // enclosing class.
        friend bool operator==(const ProcessEvidence&, const ProcessEvidence&) = default;
    };

    // Only kind, stage and message are required. The values are stored as given, without checks,
    // so an empty message is accepted.
    ScreenCaptureKitOwnershipDiagnostic(Kind kind, Stage stage, std::string message,
                                        std::optional<std::string> operation = std::nullopt,
                                        std::optional<std::string> path = std::nullopt,
                                        std::optional<std::int32_t> systemCode = std::nullopt,
                                        std::optional<double> timeoutSeconds = std::nullopt,
                                        std::vector<ProcessEvidence> blockers = {},
                                        std::optional<ProcessEvidence> selectedHost = std::nullopt);

    // Kind and stage are returned by value; the accessors below return references into the
    // diagnostic, which must outlive any use of them.
    Kind kind() const { return kind_; }
    Stage stage() const { return stage_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& operation() const { return operation_; }
    const std::optional<std::string>& path() const { return path_; }
    const std::optional<std::int32_t>& systemCode() const { return systemCode_; }
    const std::optional<double>& timeoutSeconds() const { return timeoutSeconds_; }
    const std::vector<ProcessEvidence>& blockers() const { return blockers_; }
    const std::optional<ProcessEvidence>& selectedHost() const { return selectedHost_; }

    // A copy naming `host` as the selected host.
    ScreenCaptureKitOwnershipDiagnostic selectingHost(ProcessEvidence host) const;

    // Always `captureFailed`, with an empty context.
    StandardErrorCode standardCode() const override { return StandardErrorCode::captureFailed; }
    // Composed anew on each call from the stored parts, so it reflects the selected host of this
    // very copy.
    std::string userMessage() const override;
    // Since this is empty, the operation, path, system code and timeout do not show in the error's
    // generic text; they are reached through the accessors or the JSON.
    std::map<std::string, std::string> context() const override { return {}; }
    std::optional<std::string> recoverySuggestion() const override { return std::nullopt; }

    // Keys are the field names; "kind" and "stage" read an unrecognised string as `unknown`.
    void encode(platform::json::Encoder& encoder) const;
    // Requires "kind", "stage", "message" and "blockers", and throws a decoding error when one is
    // missing. Optional keys may be absent or null, and extra keys are ignored.
    static ScreenCaptureKitOwnershipDiagnostic decode(const platform::json::Decoder& decoder);

    // A friend because it compares the private members directly.
    friend bool operator==(const ScreenCaptureKitOwnershipDiagnostic& a, const ScreenCaptureKitOwnershipDiagnostic& b);

private:
    // The members are not const, which keeps the type assignable and lets `selectingHost` alter
    // its copy.
    Kind kind_;
    Stage stage_;
    std::string message_;
    std::optional<std::string> operation_;
    std::optional<std::string> path_;
    std::optional<std::int32_t> systemCode_;
    std::optional<double> timeoutSeconds_;
    // Order matters: it is kept in the message and in JSON, and two diagnostics with the same
    // blockers in a different order are unequal.
    std::vector<ProcessEvidence> blockers_;
    // Empty means no host was selected, which differs from a host about which nothing is known;
    // the second still appears in the message.
    std::optional<ProcessEvidence> selectedHost_;
};

} // namespace tovik
