#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeAdmission.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// Proves through accessibility alone, without touching the target, that one exact window of a
// background application is still the ordinary standard window that was pinned, and finds (or,
// with a retained admission, re-proves) a title-bar point that is blank: clear of every element of
// the window and hit by the window itself. Strict: anything unreadable or unusual (a sheet, a
// dialog, another window element, a modal, minimized or full-screen window, a control that moved)
// refuses, so that no guessed click is ever sent. Synchronous and blocking; a read is bounded by
// 0.2 s overall, 50 ms per message, 256 visited nodes and 512 queued ones. Every messaging
// time-out it sets is set back to the default before the message's call returns.
class BackgroundWindowChromeReader {
public:
    BackgroundWindowChromeReader() = delete;

    using Instant = platform::ContinuousClock::time_point;
    using Element = platform::ax::ElementRef;

    // The accessibility operations a read uses; each defaults to the platform's and may be
    // replaced.
    struct Access {
        // The platform's code as is, with the value when one came back.
        static platform::ax::AttributeRead copyAttribute(const Element& element, std::string_view name);
        // Nothing on any error or when the names are not strings.
        static std::optional<std::vector<std::string>> copyAttributeNames(const Element& element);
        static std::optional<std::int64_t> childValueCount(const Element& element);
        // Nothing on any error or when a value is not an element.
        static std::optional<std::vector<Element>> copyChildren(const Element& element, std::int64_t count);
        static std::optional<std::int64_t> elementWindowID(const Element& element);
        static std::optional<std::int32_t> elementProcessID(const Element& element);
        static std::optional<Element> elementAtPoint(const Element& element, platform::Point point);
        static std::int32_t setMessagingTimeout(const Element& element, float seconds);

        std::function<platform::ax::AttributeRead(const Element&, std::string_view)> attribute =
            copyAttribute;
        std::function<std::optional<std::vector<std::string>>(const Element&)> names = copyAttributeNames;
        std::function<std::optional<std::int64_t>(const Element&)> childCount = childValueCount;
        std::function<std::optional<std::vector<Element>>(const Element&, std::int64_t)> children =
            copyChildren;
        std::function<std::optional<std::int64_t>(const Element&)> windowID = elementWindowID;
        std::function<std::optional<std::int32_t>(const Element&)> processID = elementProcessID;
        std::function<std::optional<Element>(const Element&, platform::Point)> hit = elementAtPoint;
        std::function<std::int32_t(const Element&, float)> setTimeout = setMessagingTimeout;
        std::function<bool(const UIAutomationTarget::ExactWindow&)> windowIsCurrent = nativeWindowIsCurrent;
    };

    // Throws the pre-dispatch refusal "Cannot prove a blank, unchanged standard-window chrome point
    // for background keyboard preparation." with the failed step as its cause, or the
    // cancellation error.
    static BackgroundWindowChromeAdmission
    read(const UIAutomationTarget::ExactWindow& target,
         const std::optional<BackgroundWindowChromeAdmission>& retained);
    static BackgroundWindowChromeAdmission
    read(const UIAutomationTarget::ExactWindow& target,
         const std::optional<BackgroundWindowChromeAdmission>& retained, const Access& access,
         const std::function<Instant()>& now = platform::ReadBudgetClock::now);

    // The window server still shows exactly the pinned window: same id and owner generation,
    // the pinned bounds to the last fraction, the normal window level, on screen and not
    // transparent. The activation of a background window proves its target with the same rule.
    static bool nativeWindowIsCurrent(const UIAutomationTarget::ExactWindow& target);
};

} // namespace tovik::automation
