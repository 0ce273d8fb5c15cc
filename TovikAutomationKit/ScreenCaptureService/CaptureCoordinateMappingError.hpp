/*
 * Defines an error value whose whole state is a single Kind. The static factories are the way in,
 * since the constructor is private, and the description, the numeric code, equality and the hash
 * are all computed from that one field. Two errors of the same kind are therefore interchangeable,
 * also as keys in unordered containers.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// A point that cannot be mapped to the screen; the description tells the agent what to do.
class CaptureCoordinateMappingError : public platform::Error {
public:
// Order matters here: code() answers a case's position, so inserting or moving a case changes the
// codes of those after it. A new case also needs a factory below and a sentence in
// errorDescription().
#define TOVIK_CAPTURE_COORDINATE_MAPPING_ERROR_CASES(X)                                                      \
    X(invalidCoordinate, "invalidCoordinate")                                                                \
    X(missingLogicalBounds, "missingLogicalBounds")                                                          \
    X(invalidDeliveredImageSize, "invalidDeliveredImageSize")                                                \
    X(imagePointOutOfBounds, "imagePointOutOfBounds")                                                        \
    X(normalizedPointOutOfBounds, "normalizedPointOutOfBounds")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_CAPTURE_COORDINATE_MAPPING_ERROR_CASES)
#undef TOVIK_CAPTURE_COORDINATE_MAPPING_ERROR_CASES

    static CaptureCoordinateMappingError invalidCoordinate() {
        return CaptureCoordinateMappingError(Kind::invalidCoordinate);
    }
    static CaptureCoordinateMappingError missingLogicalBounds() {
        return CaptureCoordinateMappingError(Kind::missingLogicalBounds);
    }
    static CaptureCoordinateMappingError invalidDeliveredImageSize() {
        return CaptureCoordinateMappingError(Kind::invalidDeliveredImageSize);
    }
    static CaptureCoordinateMappingError imagePointOutOfBounds() {
        return CaptureCoordinateMappingError(Kind::imagePointOutOfBounds);
    }
    static CaptureCoordinateMappingError normalizedPointOutOfBounds() {
        return CaptureCoordinateMappingError(Kind::normalizedPointOutOfBounds);
    }

    Kind kind() const {
        return kind_;
    }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(platform::caseIndex(kind_));
    }

    friend bool operator==(const CaptureCoordinateMappingError& a, const CaptureCoordinateMappingError& b) {
        return a.kind_ == b.kind_;
    }

private:
    // Explicit as well as private, so a bare Kind never converts silently into an error.
    explicit CaptureCoordinateMappingError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace tovik::automation

// Hashes the same field that operator== compares, which keeps equal errors on equal hashes; a
// field added to the comparison may be added here too, but never here alone.
template <> struct std::hash<tovik::automation::CaptureCoordinateMappingError> {
    std::size_t operator()(const tovik::automation::CaptureCoordinateMappingError& error) const noexcept {
        return std::hash<tovik::automation::CaptureCoordinateMappingError::Kind>{}(error.kind());
    }
};
