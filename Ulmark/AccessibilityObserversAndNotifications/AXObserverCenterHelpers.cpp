#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenterHelpers.hpp"

#include <fmt/format.h>

#include "Platform/Core/Enum.hpp"
#include "Ulmark/AccessibilityElementCore/AXUIElement.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/NotificationValueConversion.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

namespace ulmark {

platform::ax::ElementRef elementForObservation(std::int32_t pid, const std::optional<Element>& element,
                                               AXNotification notification) {
    if (element) {
        axDebugLog(fmt::format("Observer for PID {}, using provided specific element {}, notification {}", pid,
                               observedElementDescription(*element), platform::rawValue(notification)));
        return element->underlyingElement;
    }
    axDebugLog(fmt::format("Application observer PID {}, Using application element, notification {}", pid,
                           platform::rawValue(notification)));
    return AXUIElement::application(pid);
}

std::string observedElementDescription(const Element& element) {
    return BoundedApplicationRead::run(element.underlyingElement.pid(),
                                       BoundedApplicationRead::budget(element.underlyingElement),
                                       [element] { return element.briefDescription(ValueFormatOption::smart); })
        .value_or(PlainValue::element(element.underlyingElement).description());
}

std::optional<std::map<std::string, PlainValue>> convertUserInfoDictionary(
    const std::optional<platform::Value>& userInfo) {
    if (!userInfo) return std::nullopt;
    const platform::Value::Dictionary* entries = userInfo->dictionaryValue();
    bool textKeys = entries != nullptr;
    if (textKeys) {
        for (const auto& [key, value] : *entries) textKeys = textKeys && key.stringValue() != nullptr;
    }
    if (!textKeys) {
        axWarningLog("Could not cast userInfo CFDictionary to Dictionary<CFString, CFTypeRef>");
        return std::nullopt;
    }
    std::map<std::string, PlainValue> converted;
    for (const auto& [key, value] : *entries) {
        // The platform's null object counts as no value, as it does inside nested containers.
        PlainValue plain = value.isNull() ? PlainValue::none() : convertCFValueToNative(value);
        if (plain.isNone()) {
            converted.erase(*key.stringValue());
        } else {
            converted.insert_or_assign(*key.stringValue(), std::move(plain));
        }
    }
    return converted;
}

void logObserverAddResult(std::int32_t targetPid, AXNotification notification, AXError error) {
    if (error == AXError::success) {
        axInfoLog(fmt::format("AXObserver notification {} for PID {}, status: success",
                              platform::rawValue(notification), targetPid));
        return;
    }
    axErrorLog(fmt::format("AXObserver notification {} for PID {}, status: error {}", platform::rawValue(notification),
                           targetPid, static_cast<std::int32_t>(error)));
}

} // namespace ulmark
