/*
 * Models a held-pointer failure as one value holding exactly one case, either a failed operation
 * with its message or a plain case without data. A single macro list feeds both the structs with
 * their factories here and the description lambdas in the source file, so names and texts stay in
 * step. Callers build errors through the static factories and compare them by value.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why the held-pointer lifecycle refused or failed an operation.
class ExactWindowHeldPointerLifecycleError : public platform::Error {
public:
    // Equality includes the message, so two failed operations with different texts are different
    // errors.
    struct OperationFailed {
        std::string message;
        bool operator==(const OperationFailed&) const = default;
    };

    // The cases without payload: case struct, factory, description.
#define TOVIK_HELD_POINTER_LIFECYCLE_ERROR_PLAIN_CASES(X)                                                    \
    X(OwnerUnknown, ownerUnknown, "Held pointer owner is not registered with this automation service")       \
    X(OwnerAlreadyHolding, ownerAlreadyHolding,                                                              \
      "Held pointer owner already has an active exact-window hold")                                          \
    X(OwnerMismatch, ownerMismatch, "Held pointer receipt belongs to a different owner")                     \
    X(ReceiptUnknown, receiptUnknown, "Held pointer receipt is unknown or no longer retained")               \
    X(ReceiptMismatch, receiptMismatch,                                                                      \
      "Held pointer receipt does not match the retained exact-window hold")                                  \
    X(OwnerCapacityExceeded, ownerCapacityExceeded,                                                          \
      "Held pointer owner capacity is exhausted; disconnect an idle owner before retrying")                  \
    X(InvalidExpiry, invalidExpiry, "Held pointer expiry must be finite and between 0.05 and 30 seconds")    \
    X(CancelledBeforeDispatch, cancelledBeforeDispatch,                                                      \
      "Held pointer request was cancelled before mouse-down dispatch")                                       \
    X(OwnerDisconnectedBeforeDispatch, ownerDisconnectedBeforeDispatch,                                      \
      "Held pointer owner process generation exited before mouse-down dispatch")

// For OwnerUnknown this yields an empty struct OwnerUnknown and a static ownerUnknown() that wraps
// it. With no members to compare, two values of the same struct are equal. The description goes
// unused in this expansion.
#define TOVIK_DETAIL_HELD_POINTER_CASE_STRUCT(Case, name, description)                                       \
    struct Case {                                                                                            \
        bool operator==(const Case&) const = default;                                                        \
    };                                                                                                       \
    static ExactWindowHeldPointerLifecycleError name() {                                                     \
        return ExactWindowHeldPointerLifecycleError(Case{});                                                 \
    }
    // Must expand before the accessor macro below, which takes these structs by name.
    TOVIK_HELD_POINTER_LIFECYCLE_ERROR_PLAIN_CASES(TOVIK_DETAIL_HELD_POINTER_CASE_STRUCT)
#undef TOVIK_DETAIL_HELD_POINTER_CASE_STRUCT

    static ExactWindowHeldPointerLifecycleError operationFailed(std::string message) {
        return ExactWindowHeldPointerLifecycleError(OperationFailed{std::move(message)});
    }

    // This list is written by hand: a plain case added above has to be named here as well. The
    // access label that follows keeps the overrides public whatever access the macro ends with.
    PLATFORM_PAYLOAD_ACCESSORS(ExactWindowHeldPointerLifecycleError, OperationFailed, OwnerUnknown,
                               OwnerAlreadyHolding, OwnerMismatch, ReceiptUnknown, ReceiptMismatch,
                               OwnerCapacityExceeded, InvalidExpiry, CancelledBeforeDispatch,
                               OwnerDisconnectedBeforeDispatch)

public:
    // Holds a value for every case; an empty operation message still gives an engaged optional.
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        // Follows the order of the stored alternatives, so reordering cases renumbers them: if
        // OperationFailed is stored first, it gives 0 and OwnerUnknown, next in line, gives 1.
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::automation
