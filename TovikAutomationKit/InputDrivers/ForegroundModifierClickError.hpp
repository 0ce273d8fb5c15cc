#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// How the foreground modifier click loses or gives up ownership of the desktop's focus and
// pointer. Two cases are not failures of the click: `focusTargetSatisfied` and
// `focusRestorationSatisfied` stop a focus operation early because its goal is already reached.
// Its description is the case's only text; equal by case.
class ForegroundModifierClickError final : public platform::Error {
public:
#define TOVIK_FOREGROUND_MODIFIER_CLICK_ERROR_CASES(X)                                                       \
    X(cursorRestorationUnverified, "cursorRestorationUnverified")                                            \
    X(focusRestorationBecameUnnecessary, "focusRestorationBecameUnnecessary")                                \
    X(focusRestorationOwnershipLost, "focusRestorationOwnershipLost")                                        \
    X(focusRestorationSatisfied, "focusRestorationSatisfied")                                                \
    X(focusTargetSatisfied, "focusTargetSatisfied")                                                          \
    X(focusRestorationUnverified, "focusRestorationUnverified")
    PLATFORM_NESTED_ENUM(Case, TOVIK_FOREGROUND_MODIFIER_CLICK_ERROR_CASES)
#undef TOVIK_FOREGROUND_MODIFIER_CLICK_ERROR_CASES

    static ForegroundModifierClickError cursorRestorationUnverified() {
        return ForegroundModifierClickError(Case::cursorRestorationUnverified);
    }
    static ForegroundModifierClickError focusRestorationBecameUnnecessary() {
        return ForegroundModifierClickError(Case::focusRestorationBecameUnnecessary);
    }
    static ForegroundModifierClickError focusRestorationOwnershipLost() {
        return ForegroundModifierClickError(Case::focusRestorationOwnershipLost);
    }
    static ForegroundModifierClickError focusRestorationSatisfied() {
        return ForegroundModifierClickError(Case::focusRestorationSatisfied);
    }
    static ForegroundModifierClickError focusTargetSatisfied() {
        return ForegroundModifierClickError(Case::focusTargetSatisfied);
    }
    static ForegroundModifierClickError focusRestorationUnverified() {
        return ForegroundModifierClickError(Case::focusRestorationUnverified);
    }

    Case kind() const {
        return case_;
    }
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(platform::caseIndex(case_));
    }

    friend bool operator==(const ForegroundModifierClickError& a, const ForegroundModifierClickError& b) {
        return a.case_ == b.case_;
    }

private:
    explicit ForegroundModifierClickError(Case value) : case_(value) {}
    Case case_;
};

} // namespace tovik::automation
