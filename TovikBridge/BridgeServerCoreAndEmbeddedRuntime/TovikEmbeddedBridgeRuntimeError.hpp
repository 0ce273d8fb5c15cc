/*
 * Defines an error value that wraps one enum case. The constructor is private, so callers obtain
 * it from the static factories and read it back through kind(), message() or errorDescription().
 */
#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::bridge {

// Why an embedded host refuses to start: an allow-list that would admit nobody. Its
// description is the message; equal by case.
class TovikEmbeddedBridgeRuntimeError final : public platform::Error {
public:
// Each X pairs an enumerator with its string. A case added here also needs a factory and a branch
// in message(), or its text comes back empty.
#define TOVIK_EMBEDDED_BRIDGE_RUNTIME_ERROR_CASES(X)                                                         \
    X(emptyTeamAllowlist, "emptyTeamAllowlist") X(emptyBundleAllowlist, "emptyBundleAllowlist")
    PLATFORM_NESTED_ENUM(Case, TOVIK_EMBEDDED_BRIDGE_RUNTIME_ERROR_CASES)
#undef TOVIK_EMBEDDED_BRIDGE_RUNTIME_ERROR_CASES

    static TovikEmbeddedBridgeRuntimeError emptyTeamAllowlist() {
        return TovikEmbeddedBridgeRuntimeError(Case::emptyTeamAllowlist);
    }
    static TovikEmbeddedBridgeRuntimeError emptyBundleAllowlist() {
        return TovikEmbeddedBridgeRuntimeError(Case::emptyBundleAllowlist);
    }

    Case kind() const { return case_; }
    std::string message() const;
    // Never nullopt: even an empty message() arrives as an engaged optional.
    std::optional<std::string> errorDescription() const override { return message(); }

    friend bool operator==(const TovikEmbeddedBridgeRuntimeError& a, const TovikEmbeddedBridgeRuntimeError& b) {
        return a.case_ == b.case_;
    }

private:
    explicit TovikEmbeddedBridgeRuntimeError(Case value) : case_(value) {}
    Case case_;
};

} // namespace tovik::bridge
