#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// Why target claims could not be merged into one identity, or why a snapshot's target receipt
// cannot be used. The first eleven concern the claims themselves, the rest snapshot receipts.
class DesktopTargetIdentityError : public platform::Error {
public:
#define TOVIK_DESKTOP_TARGET_IDENTITY_ERROR_CASES(X)                                                         \
    X(invalidProcessIdentifier, "invalidProcessIdentifier")                                                  \
    X(invalidWindowIdentifier, "invalidWindowIdentifier")                                                    \
    X(contradictoryProcessIdentifier, "contradictoryProcessIdentifier")                                      \
    X(contradictoryProcessGeneration, "contradictoryProcessGeneration")                                      \
    X(contradictoryWindowIdentifier, "contradictoryWindowIdentifier")                                        \
    X(contradictoryWindowIdentity, "contradictoryWindowIdentity")                                            \
    X(contradictoryWindowBounds, "contradictoryWindowBounds")                                                \
    X(contradictoryFocusedElement, "contradictoryFocusedElement")                                            \
    X(invalidFocusedElement, "invalidFocusedElement")                                                        \
    X(missingProcessGeneration, "missingProcessGeneration")                                                  \
    X(incompleteExactWindow, "incompleteExactWindow")                                                        \
    X(invalidatedSnapshotReceipt, "invalidatedSnapshotReceipt")                                              \
    X(invalidSnapshotIdentifier, "invalidSnapshotIdentifier")                                                \
    X(snapshotSourceMismatch, "snapshotSourceMismatch")                                                      \
    X(coordinateReferenceMismatch, "coordinateReferenceMismatch")                                            \
    X(coordinateWindowMismatch, "coordinateWindowMismatch")                                                  \
    X(coordinateBoundsMismatch, "coordinateBoundsMismatch")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_DESKTOP_TARGET_IDENTITY_ERROR_CASES)

#define TOVIK_DETAIL_TARGET_IDENTITY_ERROR_FACTORY(name, raw)                                                \
    static DesktopTargetIdentityError name() {                                                               \
        return DesktopTargetIdentityError(Kind::name);                                                       \
    }
    TOVIK_DESKTOP_TARGET_IDENTITY_ERROR_CASES(TOVIK_DETAIL_TARGET_IDENTITY_ERROR_FACTORY)
#undef TOVIK_DETAIL_TARGET_IDENTITY_ERROR_FACTORY
#undef TOVIK_DESKTOP_TARGET_IDENTITY_ERROR_CASES

    Kind kind() const {
        return kind_;
    }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(platform::caseIndex(kind_));
    }

    friend bool operator==(const DesktopTargetIdentityError& a, const DesktopTargetIdentityError& b) {
        return a.kind_ == b.kind_;
    }

private:
    explicit DesktopTargetIdentityError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace tovik::automation

template <> struct std::hash<tovik::automation::DesktopTargetIdentityError> {
    std::size_t operator()(const tovik::automation::DesktopTargetIdentityError& error) const noexcept {
        return std::hash<tovik::automation::DesktopTargetIdentityError::Kind>{}(error.kind());
    }
};
