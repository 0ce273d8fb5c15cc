#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// One application chosen from a list; `index` is always `resolution.index`.
struct ApplicationSelection {
    std::int64_t index = 0;
    ApplicationIdentifierMatcher::Resolution resolution;

    friend bool operator==(const ApplicationSelection&, const ApplicationSelection&) = default;
};

// Whether an automatic window choice is for a restore (which prefers minimized windows).
#define TOVIK_WINDOW_MUTATION_INTENT_CASES(X) X(general, "general") X(restore, "restore")
PLATFORM_ENUM(WindowMutationIntent, TOVIK_WINDOW_MUTATION_INTENT_CASES)
#undef TOVIK_WINDOW_MUTATION_INTENT_CASES

// How a window is chosen when the caller named none.
class WindowSelectionPolicy {
public:
    // The application's best window for the intent.
    struct PreferredMutationWindow {
        WindowMutationIntent intent = WindowMutationIntent::general;
        friend bool operator==(const PreferredMutationWindow&, const PreferredMutationWindow&) = default;
    };
    // Refuse: a window selector is required.
    struct Explicit {
        friend bool operator==(const Explicit&, const Explicit&) = default;
    };

    static WindowSelectionPolicy preferredMutationWindow(WindowMutationIntent intent) {
        return WindowSelectionPolicy(PreferredMutationWindow{intent});
    }
    static WindowSelectionPolicy explicit_() { return WindowSelectionPolicy(Explicit{}); }

    PLATFORM_PAYLOAD_ACCESSORS(WindowSelectionPolicy, PreferredMutationWindow, Explicit)
};

// How the window of a window plan was chosen: the caller's explicit selector, or automatically.
class WindowMutationSelection {
public:
    struct Id {
        std::int64_t windowID = 0;
        friend bool operator==(const Id&, const Id&) = default;
    };
    struct Title {
        std::string title;
        friend bool operator==(const Title&, const Title&) = default;
    };
    struct Index {
        std::int64_t index = 0;
        friend bool operator==(const Index&, const Index&) = default;
    };
    struct Automatic {
        friend bool operator==(const Automatic&, const Automatic&) = default;
    };

    static WindowMutationSelection id(std::int64_t windowID) { return WindowMutationSelection(Id{windowID}); }
    static WindowMutationSelection title(std::string title) {
        return WindowMutationSelection(Title{std::move(title)});
    }
    static WindowMutationSelection index(std::int64_t index) { return WindowMutationSelection(Index{index}); }
    static WindowMutationSelection automatic() { return WindowMutationSelection(Automatic{}); }

    PLATFORM_PAYLOAD_ACCESSORS(WindowMutationSelection, Id, Title, Index, Automatic)
};

} // namespace tovik::automation::DesktopTargetPlanning
