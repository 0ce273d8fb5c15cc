#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Whether a pinned window may receive the global close shortcut: the one verdict the readiness
// check ends with, worded for the agent.
class PinnedForegroundCloseReadiness {
public:
    struct Ready {
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct FocusRefused {
        friend bool operator==(const FocusRefused&, const FocusRefused&) = default;
    };
    struct ProcessGenerationChanged {
        friend bool operator==(const ProcessGenerationChanged&, const ProcessGenerationChanged&) = default;
    };
    struct WindowIdentityChanged {
        friend bool operator==(const WindowIdentityChanged&, const WindowIdentityChanged&) = default;
    };
    struct ApplicationNotFrontmost {
        friend bool operator==(const ApplicationNotFrontmost&, const ApplicationNotFrontmost&) = default;
    };
    struct KeyWindowUnverifiable {
        friend bool operator==(const KeyWindowUnverifiable&, const KeyWindowUnverifiable&) = default;
    };
    // Another window is key; its id when it could be read.
    struct KeyWindowMismatch {
        std::optional<std::int64_t> keyWindowID;
        friend bool operator==(const KeyWindowMismatch&, const KeyWindowMismatch&) = default;
    };
    struct SheetPresented {
        friend bool operator==(const SheetPresented&, const SheetPresented&) = default;
    };

    static PinnedForegroundCloseReadiness ready() { return PinnedForegroundCloseReadiness(Ready{}); }
    static PinnedForegroundCloseReadiness focusRefused() {
        return PinnedForegroundCloseReadiness(FocusRefused{});
    }
    static PinnedForegroundCloseReadiness processGenerationChanged() {
        return PinnedForegroundCloseReadiness(ProcessGenerationChanged{});
    }
    static PinnedForegroundCloseReadiness windowIdentityChanged() {
        return PinnedForegroundCloseReadiness(WindowIdentityChanged{});
    }
    static PinnedForegroundCloseReadiness applicationNotFrontmost() {
        return PinnedForegroundCloseReadiness(ApplicationNotFrontmost{});
    }
    static PinnedForegroundCloseReadiness keyWindowUnverifiable() {
        return PinnedForegroundCloseReadiness(KeyWindowUnverifiable{});
    }
    static PinnedForegroundCloseReadiness keyWindowMismatch(std::optional<std::int64_t> keyWindowID) {
        return PinnedForegroundCloseReadiness(KeyWindowMismatch{keyWindowID});
    }
    static PinnedForegroundCloseReadiness sheetPresented() {
        return PinnedForegroundCloseReadiness(SheetPresented{});
    }

    // The verdict's text for the pinned window, ids in decimal.
    std::string failureReason(std::int64_t windowID) const;

    PLATFORM_PAYLOAD_ACCESSORS(PinnedForegroundCloseReadiness, Ready, FocusRefused, ProcessGenerationChanged,
                               WindowIdentityChanged, ApplicationNotFrontmost, KeyWindowUnverifiable,
                               KeyWindowMismatch, SheetPresented)
};

} // namespace tovik::automation
