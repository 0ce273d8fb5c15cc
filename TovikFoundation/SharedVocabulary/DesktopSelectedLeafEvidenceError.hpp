/*
 * Defines the one-case error raised when selected-leaf evidence breaks a validation rule. A value
 * holds nothing but its kind, so the description, the numeric code, equality and the hash all
 * derive from it, and callers obtain one through the static factory because the constructor is
 * private.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik {

// Selected-leaf evidence that fails its validation.
class DesktopSelectedLeafEvidenceError : public platform::Error {
public:
#define TOVIK_SELECTED_LEAF_EVIDENCE_ERROR_CASES(X) X(invalidEvidence, "invalidEvidence")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_SELECTED_LEAF_EVIDENCE_ERROR_CASES)
#undef TOVIK_SELECTED_LEAF_EVIDENCE_ERROR_CASES

    static DesktopSelectedLeafEvidenceError invalidEvidence() {
        return DesktopSelectedLeafEvidenceError(Kind::invalidEvidence);
    }

    Kind kind() const { return kind_; }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(platform::caseIndex(kind_)); }

    friend bool operator==(const DesktopSelectedLeafEvidenceError& a, const DesktopSelectedLeafEvidenceError& b) {
        return a.kind_ == b.kind_;
    }

private:
    explicit DesktopSelectedLeafEvidenceError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace tovik

// Hashes the kind alone, the same field operator== compares, so equal errors hash alike and can
// serve as keys in unordered containers.
template <>
struct std::hash<tovik::DesktopSelectedLeafEvidenceError> {
    std::size_t operator()(const tovik::DesktopSelectedLeafEvidenceError& error) const noexcept {
        return std::hash<tovik::DesktopSelectedLeafEvidenceError::Kind>{}(error.kind());
    }
};
