#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

#include <limits>
#include <string_view>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelectorValidator.hpp"

namespace tovik {

namespace {

using ValidationError = InteractionTargetSelector::ValidationError;

constexpr std::string_view kProcessPrefix = "PID:";

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// The n of "PID:<n>": exactly the prefix, then an optional sign and decimal digits only,
// within the 32-bit range. No trimming: " PID:1" and "pid:1" are not process forms.
std::optional<std::int32_t> processFormNumber(std::string_view identifier) {
    if (!identifier.starts_with(kProcessPrefix))
        return std::nullopt;
    std::string_view rest = identifier.substr(kProcessPrefix.size());
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // One past the largest positive value is still needed for the most negative one.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    return platform::narrow<std::int32_t>(negative ? -magnitude : magnitude);
}

bool isWindowNumber(std::int64_t windowID) {
    return platform::narrow<std::uint32_t>(windowID).has_value();
}

} // namespace

std::optional<std::string> InteractionTargetSelector::normalizedApplicationIdentifier() const {
    return trimmedNonEmpty(applicationIdentifier_);
}

std::optional<std::string> InteractionTargetSelector::normalizedWindowTitle() const {
    return trimmedNonEmpty(windowTitle_);
}

std::optional<std::int32_t> InteractionTargetSelector::processIdentifier() const {
    if (!rawProcessIdentifier_)
        return std::nullopt;
    return platform::narrow<std::int32_t>(*rawProcessIdentifier_);
}

void InteractionTargetSelector::grammarCheck(bool rejectEmptyStrings) const {
    if (rejectEmptyStrings) {
        if (applicationIdentifier_ && !normalizedApplicationIdentifier())
            throw ValidationError::emptyApplication();
        if (windowTitle_ && !normalizedWindowTitle())
            throw ValidationError::emptyWindowTitle();
    }
    try {
        InteractionTargetSelectorValidator::validate(applicationIdentifier_.has_value(),
                                                     rawProcessIdentifier_.has_value(), windowID_.has_value(),
                                                     windowTitle_.has_value(), windowIndex_.has_value());
    } catch (const InteractionTargetSelectorValidationError& error) {
        error.visit(platform::Overloaded{
            [](const InteractionTargetSelectorValidationError::ApplicationAndProcessIdentifier&) {
                throw ValidationError::applicationAndProcessIdentifier();
            },
            [](const InteractionTargetSelectorValidationError::MultipleWindowSelectors&) {
                throw ValidationError::multipleWindowSelectors();
            },
            [](const InteractionTargetSelectorValidationError::WindowSelectorRequiresApplication&) {
                throw ValidationError::windowSelectorRequiresApplication();
            },
        });
    }
}

void InteractionTargetSelector::rangeCheck() const {
    if (rawProcessIdentifier_ &&
        (*rawProcessIdentifier_ < 1 || *rawProcessIdentifier_ > std::numeric_limits<std::int32_t>::max())) {
        throw ValidationError::invalidProcessIdentifier();
    }
    if (windowID_ && (*windowID_ < 1 || !isWindowNumber(*windowID_)))
        throw ValidationError::invalidWindowID();
    if (windowIndex_ && *windowIndex_ < 0)
        throw ValidationError::invalidWindowIndex();
}

void InteractionTargetSelector::processAgreementCheck(std::int32_t processIdentifier) const {
    const std::string& identifier = *applicationIdentifier_;
    if (std::optional<std::int32_t> named = processFormNumber(identifier)) {
        if (*named == processIdentifier)
            return;
        throw ValidationError::conflictingProcessIdentifiers(*named, processIdentifier);
    }
    if (std::string_view(identifier).starts_with(kProcessPrefix)) {
        throw ValidationError::invalidApplicationProcessIdentifier();
    }
    throw ValidationError::applicationAndProcessIdentifier();
}

void InteractionTargetSelector::windowCommandCheck(bool allowMissingTarget) const {
    if (!allowMissingTarget && !applicationIdentifier_ && !rawProcessIdentifier_ && !windowID_) {
        throw ValidationError::missingTarget();
    }
    // The window command sets no upper bound of its own, but an id beyond the 32-bit window
    // numbers would otherwise be narrowed into some other window downstream.
    if (windowID_ && (*windowID_ < 1 || !isWindowNumber(*windowID_)))
        throw ValidationError::invalidWindowID();
    if (windowIndex_ && *windowIndex_ < 0)
        throw ValidationError::invalidWindowIndex();
    if (applicationIdentifier_ && rawProcessIdentifier_) {
        const std::optional<std::int32_t> explicitProcess = processIdentifier();
        if (!explicitProcess)
            throw ValidationError::invalidProcessIdentifier();
        processAgreementCheck(*explicitProcess);
    }
}

void InteractionTargetSelector::validate(const Policy& policy) const {
    policy.visit(platform::Overloaded{
        [&](const Policy::WindowCLI& windowCLI) { windowCommandCheck(windowCLI.allowMissingTarget); },
        [&](const Policy::Interaction&) {
            grammarCheck(false);
            rangeCheck();
        },
        [&](const Policy::DialogOwnerRequired&) {
            grammarCheck(true);
            rangeCheck();
        },
        [&](const Policy::WindowGlobalTitleAllowed&) {},
        [&](const Policy::MutationSafe&) {
            grammarCheck(true);
            rangeCheck();
        },
    });
}

std::optional<InteractionTargetSelector::WindowSelector>
InteractionTargetSelector::normalizedWindowSelector(const Policy& policy) const {
    validate(policy);
    if (windowID_) {
        if (!isWindowNumber(*windowID_))
            throw ValidationError::invalidWindowID();
        return WindowSelector::id(*windowID_);
    }
    if (windowTitle_) {
        if (std::optional<std::string> title = normalizedWindowTitle())
            return WindowSelector::title(std::move(*title));
    }
    if (windowIndex_)
        return WindowSelector::index(*windowIndex_);
    return std::nullopt;
}

std::optional<std::string>
InteractionTargetSelector::normalizedApplicationTarget(const Policy& policy) const {
    validate(policy);
    if (applicationIdentifier_) {
        if (!rawProcessIdentifier_)
            return normalizedApplicationIdentifier();
        if (!policy.is<Policy::WindowCLI>())
            throw ValidationError::applicationAndProcessIdentifier();
        const std::optional<std::int32_t> explicitProcess = processIdentifier();
        if (!explicitProcess || *explicitProcess < 1)
            throw ValidationError::invalidProcessIdentifier();
        processAgreementCheck(*explicitProcess);
        return normalizedApplicationIdentifier();
    }
    if (!rawProcessIdentifier_)
        return std::nullopt;
    if (const std::optional<std::int32_t> process = processIdentifier()) {
        return std::string(kProcessPrefix) + platform::text::describe(*process);
    }
    throw ValidationError::invalidProcessIdentifier();
}

} // namespace tovik
