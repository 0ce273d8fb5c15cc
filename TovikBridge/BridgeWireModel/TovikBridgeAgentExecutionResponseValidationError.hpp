/*
 * Wraps a two-case enum as an error value that can be compared, hashed and thrown. The static
 * factories are the way to make one, and the description, code, equality and hash all derive from
 * the single stored case.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::bridge {

// A trace response that does not prove itself against its request. The description is all it
// says: never which check failed or which value differed.
class TovikBridgeAgentExecutionResponseValidationError : public platform::Error {
public:
#define TOVIK_AGENT_RESPONSE_VALIDATION_CASES(X)                                                             \
    X(inconsistentTerminalEvidence, "inconsistentTerminalEvidence")                                          \
    X(invalidExecutionTraceEvidence, "invalidExecutionTraceEvidence")
    // Nested in the class, so callers write Case::inconsistentTerminalEvidence through the error
    // type.
    PLATFORM_NESTED_ENUM(Case, TOVIK_AGENT_RESPONSE_VALIDATION_CASES)
#undef TOVIK_AGENT_RESPONSE_VALIDATION_CASES

    static TovikBridgeAgentExecutionResponseValidationError inconsistentTerminalEvidence() {
        return TovikBridgeAgentExecutionResponseValidationError(Case::inconsistentTerminalEvidence);
    }
    static TovikBridgeAgentExecutionResponseValidationError invalidExecutionTraceEvidence() {
        return TovikBridgeAgentExecutionResponseValidationError(Case::invalidExecutionTraceEvidence);
    }

    // Lets a caller branch on the case without matching the description text.
    Case kind() const noexcept {
        return case_;
    }

    std::optional<std::string> errorDescription() const override;
    std::int64_t code() const override {
        // The enum's numeric value, so reordering the case list can change the codes.
        return static_cast<std::int64_t>(case_);
    }

    friend bool operator==(const TovikBridgeAgentExecutionResponseValidationError& a,
                           const TovikBridgeAgentExecutionResponseValidationError& b) {
        return a.case_ == b.case_;
    }

private:
    // Private and explicit, so a bare Case never converts to an error by accident.
    explicit TovikBridgeAgentExecutionResponseValidationError(Case value) : case_(value) {}
    Case case_;
};

} // namespace tovik::bridge

// Lets the error be a key in unordered containers. Equal errors have the same case and therefore
// the same code, which keeps the hash consistent with equality.
template <> struct std::hash<tovik::bridge::TovikBridgeAgentExecutionResponseValidationError> {
    std::size_t
    operator()(const tovik::bridge::TovikBridgeAgentExecutionResponseValidationError& error) const noexcept {
        return std::hash<std::int64_t>()(error.code());
    }
};
