#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik {

// How a request names the application and window it acts on: an application identifier
// (name, bundle identifier or "PID:<n>"), an explicit process identifier and at most one
// window selector. Each caller validates it against its own policy and then takes the
// normalised application target and window selector from it. "Present" means a field holds a
// value; a blank string is present.
class InteractionTargetSelector {
public:
    class WindowSelector {
    public:
        struct Id {
            std::int64_t value;
            bool operator==(const Id&) const = default;
        };
        struct Title {
            std::string value;
            bool operator==(const Title&) const = default;
        };
        struct Index {
            std::int64_t value;
            bool operator==(const Index&) const = default;
        };
        static WindowSelector id(std::int64_t value) { return WindowSelector(Id{value}); }
        static WindowSelector title(std::string value) { return WindowSelector(Title{std::move(value)}); }
        static WindowSelector index(std::int64_t value) { return WindowSelector(Index{value}); }
        PLATFORM_PAYLOAD_ACCESSORS(WindowSelector, Id, Title, Index)
    };

    // Which checks a caller applies before reading the selector.
    class Policy {
    public:
        // The window command: its own checks, no grammar check (several window selectors and
        // blank strings are allowed), and a "PID:<n>" application may agree with the process.
        struct WindowCLI {
            bool allowMissingTarget;
            bool operator==(const WindowCLI&) const = default;
        };
        // Grammar without rejecting blank strings, then ranges.
        struct Interaction {
            bool operator==(const Interaction&) const = default;
        };
        // Grammar rejecting blank strings, then ranges.
        struct DialogOwnerRequired {
            bool operator==(const DialogOwnerRequired&) const = default;
        };
        // No checks.
        struct WindowGlobalTitleAllowed {
            bool operator==(const WindowGlobalTitleAllowed&) const = default;
        };
        // Grammar rejecting blank strings, then ranges.
        struct MutationSafe {
            bool operator==(const MutationSafe&) const = default;
        };
        static Policy windowCLI(bool allowMissingTarget) { return Policy(WindowCLI{allowMissingTarget}); }
        static Policy interaction() { return Policy(Interaction{}); }
        static Policy dialogOwnerRequired() { return Policy(DialogOwnerRequired{}); }
        static Policy windowGlobalTitleAllowed() { return Policy(WindowGlobalTitleAllowed{}); }
        static Policy mutationSafe() { return Policy(MutationSafe{}); }
        PLATFORM_PAYLOAD_ACCESSORS(Policy, WindowCLI, Interaction, DialogOwnerRequired,
                                   WindowGlobalTitleAllowed, MutationSafe)
    };

    // Why a selector was refused. Carries no message: callers phrase it for their own users.
    class ValidationError : public platform::Error {
    public:
        struct ConflictingProcessIdentifiers {
            std::int32_t application;
            std::int32_t explicit_;
            bool operator==(const ConflictingProcessIdentifiers&) const = default;
        };
#define TOVIK_SELECTOR_ERROR_CASE(Name, factory)                                                             \
    struct Name {                                                                                            \
        bool operator==(const Name&) const = default;                                                        \
    };                                                                                                       \
    static ValidationError factory() {                                                                       \
        return ValidationError(Name{});                                                                      \
    }
        TOVIK_SELECTOR_ERROR_CASE(ApplicationAndProcessIdentifier, applicationAndProcessIdentifier)
        TOVIK_SELECTOR_ERROR_CASE(InvalidApplicationProcessIdentifier, invalidApplicationProcessIdentifier)
        TOVIK_SELECTOR_ERROR_CASE(MultipleWindowSelectors, multipleWindowSelectors)
        TOVIK_SELECTOR_ERROR_CASE(WindowSelectorRequiresApplication, windowSelectorRequiresApplication)
        TOVIK_SELECTOR_ERROR_CASE(MissingTarget, missingTarget)
        TOVIK_SELECTOR_ERROR_CASE(EmptyApplication, emptyApplication)
        TOVIK_SELECTOR_ERROR_CASE(EmptyWindowTitle, emptyWindowTitle)
        TOVIK_SELECTOR_ERROR_CASE(InvalidProcessIdentifier, invalidProcessIdentifier)
        TOVIK_SELECTOR_ERROR_CASE(InvalidWindowID, invalidWindowID)
        TOVIK_SELECTOR_ERROR_CASE(InvalidWindowIndex, invalidWindowIndex)
#undef TOVIK_SELECTOR_ERROR_CASE
        static ValidationError conflictingProcessIdentifiers(std::int32_t application,
                                                             std::int32_t explicit_) {
            return ValidationError(ConflictingProcessIdentifiers{application, explicit_});
        }
        PLATFORM_PAYLOAD_ACCESSORS(ValidationError, ConflictingProcessIdentifiers,
                                   ApplicationAndProcessIdentifier, InvalidApplicationProcessIdentifier,
                                   MultipleWindowSelectors, WindowSelectorRequiresApplication, MissingTarget,
                                   EmptyApplication, EmptyWindowTitle, InvalidProcessIdentifier,
                                   InvalidWindowID, InvalidWindowIndex)
    };

    explicit InteractionTargetSelector(std::optional<std::string> applicationIdentifier = std::nullopt,
                                       std::optional<std::int64_t> processIdentifier = std::nullopt,
                                       std::optional<std::int64_t> windowID = std::nullopt,
                                       std::optional<std::string> windowTitle = std::nullopt,
                                       std::optional<std::int64_t> windowIndex = std::nullopt)
        : applicationIdentifier_(std::move(applicationIdentifier)), rawProcessIdentifier_(processIdentifier),
          windowID_(windowID), windowTitle_(std::move(windowTitle)), windowIndex_(windowIndex) {}

    // As the caller gave them.
    const std::optional<std::string>& applicationIdentifier() const {
        return applicationIdentifier_;
    }
    std::optional<std::int64_t> rawProcessIdentifier() const {
        return rawProcessIdentifier_;
    }
    std::optional<std::int64_t> windowID() const {
        return windowID_;
    }
    const std::optional<std::string>& windowTitle() const {
        return windowTitle_;
    }
    std::optional<std::int64_t> windowIndex() const {
        return windowIndex_;
    }

    // Trimmed of Unicode white space and line breaks; absent when nothing remains.
    std::optional<std::string> normalizedApplicationIdentifier() const;
    std::optional<std::string> normalizedWindowTitle() const;
    // The raw process identifier when it fits a 32-bit process id.
    std::optional<std::int32_t> processIdentifier() const;
    bool hasOwnerInput() const {
        return applicationIdentifier_ || rawProcessIdentifier_;
    }
    bool hasWindowInput() const {
        return windowID_ || windowTitle_ || windowIndex_;
    }
    bool hasAnyInput() const {
        return hasOwnerInput() || hasWindowInput();
    }

    // Each throws ValidationError for the first check of `policy` that fails.
    void validate(const Policy& policy) const;
    // Window id, else a non-blank title, else index; absent when none applies. A window id
    // that is not a 32-bit window number is refused under every policy, so that no caller
    // narrows it into a different window.
    std::optional<WindowSelector> normalizedWindowSelector(const Policy& policy) const;
    // The normalised application identifier, or "PID:<n>" for a process identifier alone.
    std::optional<std::string> normalizedApplicationTarget(const Policy& policy) const;

    friend bool operator==(const InteractionTargetSelector&, const InteractionTargetSelector&) = default;

private:
    void grammarCheck(bool rejectEmptyStrings) const;
    void rangeCheck() const;
    void windowCommandCheck(bool allowMissingTarget) const;
    // The "PID:<n>" agreement of the window command; both identifiers are present.
    void processAgreementCheck(std::int32_t processIdentifier) const;

    std::optional<std::string> applicationIdentifier_;
    std::optional<std::int64_t> rawProcessIdentifier_;
    std::optional<std::int64_t> windowID_;
    std::optional<std::string> windowTitle_;
    std::optional<std::int64_t> windowIndex_;
};

} // namespace tovik
