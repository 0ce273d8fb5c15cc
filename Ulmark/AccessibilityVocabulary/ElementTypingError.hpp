/*
 * Defines an error whose whole state is one case, so equality and hashing both rest on it and
 * agree, as unordered containers require. The constructor is private, so callers start from the
 * named factory.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace ulmark {

// The typing layer could not prepare its target.
class ElementTypingError : public platform::Error {
public:
// A case added here also needs a factory below and a sentence in `errorDescription`, which
// otherwise returns nothing.
#define ULMARK_ELEMENT_TYPING_ERROR_CASES(X) X(focusFailed, 0)
    PLATFORM_NESTED_ENUM(Case, ULMARK_ELEMENT_TYPING_ERROR_CASES)
#undef ULMARK_ELEMENT_TYPING_ERROR_CASES

    static ElementTypingError focusFailed() { return ElementTypingError(Case::focusFailed); }

    Case kind() const { return case_; }

    // Always present.
    std::optional<std::string> errorDescription() const override;

    friend bool operator==(const ElementTypingError& a, const ElementTypingError& b) { return a.case_ == b.case_; }

private:
    explicit ElementTypingError(Case value) : case_(value) {}
    Case case_;
};

} // namespace ulmark

template <>
struct std::hash<ulmark::ElementTypingError> {
    std::size_t operator()(const ulmark::ElementTypingError& error) const noexcept {
        return static_cast<std::size_t>(error.kind());
    }
};
