#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/ScrollDirection.hpp"

namespace tovik::automation {

// One step of a scripted run of automation actions, offered to the library's clients.
class AutomationAction {
public:
    struct Click {
        ClickTarget target;
        ClickType type = ClickType::single;
        friend bool operator==(const Click&, const Click&) = default;
    };
    struct Type {
        std::string text;
        std::optional<std::string> target;
        bool clear = false;
        friend bool operator==(const Type&, const Type&) = default;
    };
    struct Scroll {
        ScrollDirection direction = ScrollDirection::down;
        std::int64_t amount = 0;
        std::optional<std::string> target;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    struct Hotkey {
        std::string keys;
        friend bool operator==(const Hotkey&, const Hotkey&) = default;
    };
    // Its unit is the script's own; nothing in this system interprets it.
    struct Wait {
        std::int64_t value = 0;
        friend bool operator==(const Wait&, const Wait&) = default;
    };

    static AutomationAction click(ClickTarget target, ClickType type) {
        return AutomationAction(Click{std::move(target), type});
    }
    static AutomationAction type(std::string text, std::optional<std::string> target, bool clear) {
        return AutomationAction(Type{std::move(text), std::move(target), clear});
    }
    static AutomationAction scroll(ScrollDirection direction, std::int64_t amount,
                                   std::optional<std::string> target) {
        return AutomationAction(Scroll{direction, amount, std::move(target)});
    }
    static AutomationAction hotkey(std::string keys) { return AutomationAction(Hotkey{std::move(keys)}); }
    static AutomationAction wait(std::int64_t value) { return AutomationAction(Wait{value}); }

    PLATFORM_PAYLOAD_ACCESSORS(AutomationAction, Click, Type, Scroll, Hotkey, Wait)
};

} // namespace tovik::automation
