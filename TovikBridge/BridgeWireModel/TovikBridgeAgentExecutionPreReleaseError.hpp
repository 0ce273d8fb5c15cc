/*
 * Models a failure before release as one value out of ten cases, each with its own payload type.
 * Two case lists generate the payload structs and the static factories that wrap them, while the
 * release failure is written by hand because it carries a number. Callers build an error through a
 * factory, and the accessors then let errorDescription() and code() read the stored case.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::bridge {

// A failure before the agent process was released: nothing of the agent's work has run.
// Compares by case and payload; renders only its description.
class TovikBridgeAgentExecutionPreReleaseError : public platform::Error {
public:
// Pairs of payload type and factory name for the cases that carry a detail text. The list is kept
// apart from the macro that expands it, so a case added here also has to be added to the accessor
// list below and given a lambda in errorDescription().
#define TOVIK_AGENT_PRE_RELEASE_DETAIL_CASES(X)                                                              \
    X(InvalidRequest, invalidRequest)                                                                        \
    X(UnsafeRunRoot, unsafeRunRoot)                                                                          \
    X(SpawnFailed, spawnFailed)                                                                              \
    X(ReceiptPublicationFailed, receiptPublicationFailed)                                                    \
    X(InvalidAcknowledgement, invalidAcknowledgement)
// Writes one struct and one factory per pair. X(SpawnFailed, spawnFailed) becomes a struct
// SpawnFailed holding `detail` and a static spawnFailed(detail) that moves the text into it.
#define TOVIK_AGENT_PRE_RELEASE_DETAIL_CASE(Type, name)                                                      \
    struct Type {                                                                                            \
        std::string detail;                                                                                  \
        friend bool operator==(const Type&, const Type&) = default;                                          \
    };                                                                                                       \
    static TovikBridgeAgentExecutionPreReleaseError name(std::string detail) {                               \
        return TovikBridgeAgentExecutionPreReleaseError(Type{std::move(detail)});                            \
    }
    TOVIK_AGENT_PRE_RELEASE_DETAIL_CASES(TOVIK_AGENT_PRE_RELEASE_DETAIL_CASE)
#undef TOVIK_AGENT_PRE_RELEASE_DETAIL_CASE

    // The operating system's error number of the failed SIGCONT.
    struct ReleaseFailed {
        // Kept as the number, not as text, so two release failures are equal exactly when their
        // numbers are.
        std::int32_t errorNumber = 0;
        friend bool operator==(const ReleaseFailed&, const ReleaseFailed&) = default;
    };
    // Stores the number alone; errorDescription() looks up the system's text each time it is
    // called.
    static TovikBridgeAgentExecutionPreReleaseError releaseFailed(std::int32_t errorNumber) {
        return TovikBridgeAgentExecutionPreReleaseError(ReleaseFailed{errorNumber});
    }

// Cases whose meaning needs no further data.
#define TOVIK_AGENT_PRE_RELEASE_PLAIN_CASES(X)                                                               \
    X(UnauthenticatedPeer, unauthenticatedPeer)                                                              \
    X(ExecutableIdentityChanged, executableIdentityChanged)                                                  \
    X(AcknowledgementTimedOut, acknowledgementTimedOut)                                                      \
    X(CancelledBeforeRelease, cancelledBeforeRelease)
// The struct is empty, so its defaulted comparison is always true and equality between two such
// errors is settled by the case alone.
#define TOVIK_AGENT_PRE_RELEASE_PLAIN_CASE(Type, name)                                                       \
    struct Type {                                                                                            \
        friend bool operator==(const Type&, const Type&) = default;                                          \
    };                                                                                                       \
    static TovikBridgeAgentExecutionPreReleaseError name() {                                                 \
        return TovikBridgeAgentExecutionPreReleaseError(Type{});                                             \
    }
    TOVIK_AGENT_PRE_RELEASE_PLAIN_CASES(TOVIK_AGENT_PRE_RELEASE_PLAIN_CASE)
#undef TOVIK_AGENT_PRE_RELEASE_PLAIN_CASE

    // The cases in declaration order; `code()` is the position.
    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeAgentExecutionPreReleaseError, InvalidRequest, UnsafeRunRoot,
                               SpawnFailed, ReceiptPublicationFailed, InvalidAcknowledgement, ReleaseFailed,
                               UnauthenticatedPeer, ExecutableIdentityChanged, AcknowledgementTimedOut,
                               CancelledBeforeRelease)
#undef TOVIK_AGENT_PRE_RELEASE_PLAIN_CASES
#undef TOVIK_AGENT_PRE_RELEASE_DETAIL_CASES

public:
    std::optional<std::string> errorDescription() const override;
    // Counts from zero in the accessor list's order: invalidRequest is 0, releaseFailed 5 and
    // cancelledBeforeRelease 9. Inserting or moving a case in that list changes the codes of the
    // cases after it.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::bridge
