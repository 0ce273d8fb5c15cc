/*
 * Turns one list of cases into both the nested enumeration and a static factory for each case, so
 * a case added to the list gains its factory at once. The constructor is private, so outside code
 * makes errors through those factories. An error holds only its kind: the code, the description,
 * equality and the hash all follow from it, and neither a path nor a system error number is kept.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// Why a bounded artifact file could not be read. Callers turn it into an error of their own; one
// that reaches a reply as it is says what happened to the file.
class BoundedArtifactFileError : public platform::Error {
public:
// The first argument names both the enumerator and its factory, the second is the raw string.
// Order matters: `code()` reports a case's position, so a case inserted in the middle renumbers
// those after it.
#define TOVIK_BOUNDED_ARTIFACT_FILE_ERROR_CASES(X)                                                           \
    X(invalidLimit, "invalidLimit")                                                                          \
    X(unreadable, "unreadable")                                                                              \
    X(tooLarge, "tooLarge")                                                                                  \
    X(changedDuringRead, "changedDuringRead")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_BOUNDED_ARTIFACT_FILE_ERROR_CASES)

#define TOVIK_DETAIL_BOUNDED_ARTIFACT_FILE_ERROR_FACTORY(name, raw)                                          \
    static BoundedArtifactFileError name() {                                                                 \
        return BoundedArtifactFileError(Kind::name);                                                         \
    }
    TOVIK_BOUNDED_ARTIFACT_FILE_ERROR_CASES(TOVIK_DETAIL_BOUNDED_ARTIFACT_FILE_ERROR_FACTORY)
#undef TOVIK_DETAIL_BOUNDED_ARTIFACT_FILE_ERROR_FACTORY
#undef TOVIK_BOUNDED_ARTIFACT_FILE_ERROR_CASES

    Kind kind() const {
        return kind_;
    }

    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(platform::caseIndex(kind_));
    }

    std::optional<std::string> errorDescription() const override {
        switch (kind_) {
        case Kind::invalidLimit:
            return "The file could not be read: no size limit was given for it.";
        case Kind::unreadable:
            return "The file could not be read; check that it exists and can be opened.";
        case Kind::tooLarge:
            return "The file is larger than may be read for this request.";
        case Kind::changedDuringRead:
            return "The file changed while it was read; try again once it is no longer being written.";
        }
        // Reached only if `kind_` holds a value outside the listed cases. The switch has no
        // default, so compilers can warn when a new case lacks a text.
        return std::nullopt;
    }

    friend bool operator==(const BoundedArtifactFileError& a, const BoundedArtifactFileError& b) {
        return a.kind_ == b.kind_;
    }

private:
    explicit BoundedArtifactFileError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace tovik::automation

// Hashes the kind alone, as `operator==` compares it, so equal errors have equal hashes.
template <> struct std::hash<tovik::automation::BoundedArtifactFileError> {
    std::size_t operator()(const tovik::automation::BoundedArtifactFileError& error) const noexcept {
        return std::hash<tovik::automation::BoundedArtifactFileError::Kind>{}(error.kind());
    }
};
