#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"

namespace platform::ax {

// The outcome of one accessibility call that yields something: the platform's code and, on
// success, the value when one came back (success without a value happens).
template <typename T>
struct Result {
    std::int32_t error = 0;
    std::optional<T> value;
};

using AttributeRead = Result<Value>;

// `copyMultipleAttributeValues` options: 0 keeps going and puts an error box in the slot of each
// failed attribute; this flag stops at the first failure and returns its code.
inline constexpr std::uint32_t kCopyMultipleAttributeOptionStopOnError = 0x1;

// An accessibility observer of one process. Its callbacks reach the main queue only while its
// run-loop source is attached; an invalidated source never delivers again.
class Observer {
public:
    virtual ~Observer() = default;
    virtual std::int32_t pid() const = 0;
    virtual void attachRunLoopSource() = 0;
    virtual void detachRunLoopSource() = 0;
    virtual void invalidateRunLoopSource() = 0;
    virtual bool isRunLoopSourceAttached() const = 0;
};

// Called on the main queue with the observer, the element the notification is about (a new
// reference), the notification name, the user info (a dictionary, when there is one) and the
// reference constant given when the notification was added.
using ObserverCallback = std::function<void(const std::shared_ptr<Observer>& observer, const ElementRef& element,
                                            const std::string& notification, const std::optional<Value>& userInfo,
                                            void* refcon)>;

// Observer creation may fail, or succeed without giving an observer.
struct ObserverCreation {
    std::int32_t error = 0;
    std::shared_ptr<Observer> observer;
};

// The accessibility service. Every call is thread-safe and may block for as long as the target
// process takes to answer, bounded by the element's messaging time-out (a hung process may block
// beyond it). Calls made while the process is not trusted answer -25211.
class Backend {
public:
    virtual ~Backend() = default;

    // The application element of a process; made whether or not the process exists.
    virtual ElementRef createApplication(std::int32_t pid) = 0;
    virtual ElementRef createSystemWide() = 0;

    virtual AttributeRead copyAttributeValue(const ElementRef& element, std::string_view attribute) = 0;
    virtual Result<Value::Array> copyMultipleAttributeValues(const ElementRef& element,
                                                             const std::vector<std::string>& attributes,
                                                             std::uint32_t options) = 0;
    // The number of values of an array attribute, and a run of them from `index` (at most
    // `maxValues`); an attribute whose value is not an array answers -25201.
    virtual Result<std::int64_t> getAttributeValueCount(const ElementRef& element, std::string_view attribute) = 0;
    virtual Result<Value::Array> copyAttributeValues(const ElementRef& element, std::string_view attribute,
                                                     std::int64_t index, std::int64_t maxValues) = 0;
    virtual std::int32_t setAttributeValue(const ElementRef& element, std::string_view attribute,
                                           const Value& value) = 0;
    virtual Result<bool> isAttributeSettable(const ElementRef& element, std::string_view attribute) = 0;
    virtual Result<std::vector<std::string>> copyAttributeNames(const ElementRef& element) = 0;
    virtual Result<std::vector<std::string>> copyParameterizedAttributeNames(const ElementRef& element) = 0;
    virtual AttributeRead copyParameterizedAttributeValue(const ElementRef& element, std::string_view attribute,
                                                          const Value& parameter) = 0;
    virtual Result<std::vector<std::string>> copyActionNames(const ElementRef& element) = 0;
    virtual std::int32_t performAction(const ElementRef& element, std::string_view action) = 0;

    // Hit test at a point in global screen coordinates (top-left origin); `element` is an
    // application element (its windows only) or the system-wide element (every application).
    virtual Result<ElementRef> copyElementAtPosition(const ElementRef& element, float x, float y) = 0;
    virtual Result<std::int32_t> getPid(const ElementRef& element) = 0;
    // The window-server id of the window element (the private element-to-window call).
    virtual Result<std::uint32_t> getWindow(const ElementRef& element) = 0;

    // Seconds; 0 resets the element to the default. On the system-wide element it sets the
    // default of every element of this process.
    virtual std::int32_t setMessagingTimeout(const ElementRef& element, float seconds) = 0;

    virtual ObserverCreation createObserver(std::int32_t pid, ObserverCallback callback) = 0;
    // -25209 when the notification is already registered for this element.
    virtual std::int32_t addNotification(const std::shared_ptr<Observer>& observer, const ElementRef& element,
                                         std::string_view notification, void* refcon) = 0;
    // -25210 when it was not registered.
    virtual std::int32_t removeNotification(const std::shared_ptr<Observer>& observer, const ElementRef& element,
                                            std::string_view notification) = 0;

    virtual bool isProcessTrusted() = 0;
    // With `prompt`, the platform shows its consent prompt when the process is not trusted; the
    // answer is the trust at the time of the call.
    virtual bool isProcessTrustedWithOptions(bool prompt) = 0;
};

} // namespace platform::ax
