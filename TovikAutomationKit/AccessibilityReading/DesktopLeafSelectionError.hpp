#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// Why a desktop leaf could not be chosen by name or index: nothing matched, or the first match
// kind that matched anything matched more than one leaf.
class DesktopLeafSelectionError : public platform::Error {
public:
#define TOVIK_DESKTOP_LEAF_SELECTION_ERROR_CASES(X)                                                          \
    X(notFound, "notFound") X(ambiguous, "ambiguous") X(invalidIndex, "invalidIndex")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_DESKTOP_LEAF_SELECTION_ERROR_CASES)
#undef TOVIK_DESKTOP_LEAF_SELECTION_ERROR_CASES

    static DesktopLeafSelectionError notFound(std::string selector) {
        return DesktopLeafSelectionError(Kind::notFound, std::move(selector), {}, 0);
    }
    // `candidates` are the tied display names, already sorted.
    static DesktopLeafSelectionError ambiguous(std::string selector, std::vector<std::string> candidates) {
        return DesktopLeafSelectionError(Kind::ambiguous, std::move(selector), std::move(candidates), 0);
    }
    static DesktopLeafSelectionError invalidIndex(std::int64_t index) {
        return DesktopLeafSelectionError(Kind::invalidIndex, {}, {}, index);
    }

    Kind kind() const { return kind_; }
    // The selector of `notFound` and `ambiguous`; empty for `invalidIndex`.
    const std::string& selector() const { return selector_; }
    const std::vector<std::string>& candidates() const { return candidates_; }
    // The index of `invalidIndex`; 0 otherwise.
    std::int64_t index() const { return index_; }

    std::optional<std::string> errorDescription() const override;
    std::int64_t code() const override { return static_cast<std::int64_t>(platform::caseIndex(kind_)); }

    friend bool operator==(const DesktopLeafSelectionError& a, const DesktopLeafSelectionError& b) {
        return a.kind_ == b.kind_ && a.selector_ == b.selector_ && a.candidates_ == b.candidates_ &&
               a.index_ == b.index_;
    }

private:
    DesktopLeafSelectionError(Kind kind, std::string selector, std::vector<std::string> candidates,
                              std::int64_t index)
        : kind_(kind), selector_(std::move(selector)), candidates_(std::move(candidates)), index_(index) {}

    Kind kind_;
    std::string selector_;
    std::vector<std::string> candidates_;
    std::int64_t index_;
};

} // namespace tovik::automation
