#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// The read policy in force for a pasteboard and whether a programmatic read is admitted under
// it: only policies that can never prompt the user admit one. Written for output only.
class ClipboardReadAccessStatus {
public:
    // Raw texts are exact and case-sensitive (`fromRawValue`).
#define TOVIK_CLIPBOARD_READ_POLICY_CASES(X)                                                                 \
    X(systemDefault, "default")                                                                              \
    X(ask, "ask")                                                                                            \
    X(alwaysAllow, "always_allow")                                                                           \
    X(alwaysDeny, "always_deny")                                                                             \
    X(notRequired, "not_required")                                                                           \
    X(unavailableOnOS, "unavailable_on_this_os")                                                             \
    X(unknown, "unknown")
    PLATFORM_NESTED_ENUM(Policy, TOVIK_CLIPBOARD_READ_POLICY_CASES)
#undef TOVIK_CLIPBOARD_READ_POLICY_CASES

    explicit ClipboardReadAccessStatus(Policy policy) : policy_(policy) {}

    Policy policy() const {
        return policy_;
    }
    // True when a read cannot cause a prompt.
    bool readAdmitted() const;
    // False when no platform policy exists for the pasteboard.
    bool policyAvailable() const;

    friend bool operator==(const ClipboardReadAccessStatus&, const ClipboardReadAccessStatus&) = default;

private:
    Policy policy_;
};

} // namespace tovik::automation

// Written for reports only: there is no decoder.
template <> struct platform::json::Coding<tovik::automation::ClipboardReadAccessStatus> {
    static constexpr std::string_view typeName = "ClipboardReadAccessStatus";
    static void encode(Encoder& encoder, const tovik::automation::ClipboardReadAccessStatus& value);
};
