#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationWorker.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

namespace axe = platform::ax::error;
using Instant = ElementDetectionClock::Instant;
using platform::Value;

// A value, a benign absence (failed false), or a failure (failed true).
template <typename T> struct ValueRead {
    std::optional<T> value;
    bool failed = false;
};

struct DescriptorRead {
    DetachedAXWindowDescriptor descriptor;
    // The window-id read of this window failed.
    bool incomplete = false;
};

constexpr std::size_t kDescriptorAttributeCount = 6;
using DescriptorValues = std::array<std::optional<Value>, kDescriptorAttributeCount>;

const std::vector<std::string>& descriptorAttributeNames() {
    static const std::vector<std::string> names = {"AXTitle", "AXPosition", "AXSize", "AXMinimized", "AXMain", "AXSubrole"};
    return names;
}

bool isBenign(std::int32_t code) {
    return code == axe::parameterizedAttributeUnsupported || code == axe::noValue || code == axe::notImplemented ||
           code == axe::attributeUnsupported;
}

// One enumeration's accessibility reads against one deadline.
class WindowReader {
public:
    WindowReader(std::shared_ptr<platform::ax::Backend> backend, std::shared_ptr<const ElementDetectionClock> clock,
                 Instant deadline)
        : backend_(std::move(backend)), clock_(std::move(clock)), deadline_(deadline) {}

    bool hasTimeLeft() const { return clock_->now() < deadline_; }

    // The time left, converted to single precision and held to 0.001…0.2 seconds; nothing once
    // the deadline has passed.
    std::optional<float> remainingMessagingTimeout() const {
        const std::optional<double> left = DetachedDeadlineBudgets::remainingSeconds(deadline_, clock_->now());
        if (!left || *left <= 0)
            return std::nullopt;
        return std::clamp(static_cast<float>(*left), 0.001f, 0.2f);
    }

    // Runs `call` with the element's messaging time-out set to `timeout`, and resets the element
    // to the default afterwards whatever the call answered.
    template <typename F> auto bracketed(const platform::ax::ElementRef& element, float timeout, F call) {
        backend_->setMessagingTimeout(element, timeout);
        const platform::ScopeExit reset([&] { backend_->setMessagingTimeout(element, 0); });
        return call();
    }

    platform::ax::AttributeRead copyAttribute(const platform::ax::ElementRef& element, const std::string& attribute) {
        const std::optional<float> timeout = remainingMessagingTimeout();
        if (!timeout)
            return {axe::cannotComplete, std::nullopt};
        return bracketed(element, *timeout, [&] { return backend_->copyAttributeValue(element, attribute); });
    }

    ValueRead<platform::ax::ElementRef> elementAttribute(const std::string& attribute, const platform::ax::ElementRef& of) {
        const std::optional<float> timeout = remainingMessagingTimeout();
        if (!timeout)
            return {std::nullopt, true};
        const platform::ax::AttributeRead read =
            bracketed(of, *timeout, [&] { return backend_->copyAttributeValue(of, attribute); });
        if (read.value) {
            if (const platform::ax::ElementRef* element = read.value->elementValue())
                return {*element, false};
        }
        if (isBenign(read.error))
            return {std::nullopt, false};
        return {std::nullopt, true};
    }

    ValueRead<std::int64_t> windowID(const platform::ax::ElementRef& of) {
        const std::optional<float> timeout = remainingMessagingTimeout();
        if (!timeout)
            return {std::nullopt, true};
        const platform::ax::Result<std::uint32_t> read = bracketed(of, *timeout, [&] { return backend_->getWindow(of); });
        if (read.error == axe::success && read.value) {
            if (*read.value == 0)
                return {std::nullopt, false};
            return {static_cast<std::int64_t>(*read.value), false};
        }
        if (read.error != axe::success && isBenign(read.error))
            return {std::nullopt, false};
        return {std::nullopt, true};
    }

    std::optional<DescriptorValues> descriptorValues(const platform::ax::ElementRef& window) {
        const std::optional<float> timeout = remainingMessagingTimeout();
        if (!timeout)
            return std::nullopt;
        const platform::ax::Result<Value::Array> batch = bracketed(window, *timeout, [&] {
            return backend_->copyMultipleAttributeValues(window, descriptorAttributeNames(), 0);
        });
        if (batch.error == axe::parameterizedAttributeUnsupported || batch.error == axe::notImplemented ||
            batch.error == axe::attributeUnsupported)
            return singleValues(window);
        if (batch.error != axe::success)
            return std::nullopt;
        if (!batch.value || batch.value->size() != kDescriptorAttributeCount)
            return singleValues(window);
        DescriptorValues values;
        for (std::size_t index = 0; index < kDescriptorAttributeCount; ++index) {
            const Value& value = (*batch.value)[index];
            const platform::ValueBox* box = value.boxValue();
            if (box && box->type() == platform::BoxType::axError) {
                // A code that cannot be read back is not known to be harmless.
                const std::optional<std::int32_t> code = box->errorValue();
                if (!code || (*code != axe::success && !isBenign(*code)))
                    return std::nullopt;
                continue;
            }
            values[index] = value;
        }
        return values;
    }

    std::optional<DescriptorRead> readDescriptor(const platform::ax::ElementRef& window, std::int32_t expectedProcessIdentifier) {
        const platform::ax::Result<std::int32_t> owner = backend_->getPid(window);
        if (owner.error != axe::success || owner.value != expectedProcessIdentifier)
            return std::nullopt;
        const std::optional<DescriptorValues> values = descriptorValues(window);
        if (!values)
            return std::nullopt;
        const auto& [title, position, size, minimized, main, subrole] = *values;
        DescriptorRead read;
        DetachedAXWindowDescriptor& descriptor = read.descriptor;
        if (title && title->stringValue())
            descriptor.title = *title->stringValue();
        const std::optional<platform::Point> origin = position ? boxedPoint(*position) : std::nullopt;
        const std::optional<platform::Size> extent = size ? boxedSize(*size) : std::nullopt;
        if (origin && extent)
            descriptor.bounds = platform::Rect(origin->x, origin->y, extent->width, extent->height);
        descriptor.isMinimized = minimized ? booleanOf(*minimized) : std::nullopt;
        descriptor.isMainWindow = main && booleanOf(*main) == true;
        if (subrole && subrole->stringValue())
            descriptor.subrole = *subrole->stringValue();
        const ValueRead<std::int64_t> id = windowID(window);
        descriptor.windowID = id.value;
        read.incomplete = id.failed;
        return read;
    }

private:
    std::optional<DescriptorValues> singleValues(const platform::ax::ElementRef& window) {
        DescriptorValues values;
        for (std::size_t index = 0; index < kDescriptorAttributeCount; ++index) {
            const std::optional<float> timeout = remainingMessagingTimeout();
            if (!timeout)
                return std::nullopt;
            const std::string& attribute = descriptorAttributeNames()[index];
            const platform::ax::AttributeRead read =
                bracketed(window, *timeout, [&] { return backend_->copyAttributeValue(window, attribute); });
            if (read.error == axe::success)
                values[index] = read.value;
            else if (!isBenign(read.error))
                return std::nullopt;
        }
        return values;
    }

    static std::optional<platform::Point> boxedPoint(const Value& value) {
        const platform::ValueBox* box = value.boxValue();
        return box ? box->pointValue() : std::nullopt;
    }
    static std::optional<platform::Size> boxedSize(const Value& value) {
        const platform::ValueBox* box = value.boxValue();
        return box ? box->sizeValue() : std::nullopt;
    }
    // A Boolean, or a number read as one.
    static std::optional<bool> booleanOf(const Value& value) {
        if (const std::optional<bool> flag = value.boolValue())
            return flag;
        if (const std::optional<double> number = value.doubleValue())
            return *number != 0;
        return std::nullopt;
    }

    std::shared_ptr<platform::ax::Backend> backend_;
    std::shared_ptr<const ElementDetectionClock> clock_;
    Instant deadline_;
};

void requireGeneration(const DetachedAXWindowEnumerationRequest& request) {
    if (SystemIdentityResolver::processStartIdentity(request.processIdentifier) != request.expectedProcessStartIdentity)
        throw TovikError::snapshotStale("Target PID " + std::to_string(request.processIdentifier) +
                                        " changed process generation during window enumeration");
}

// The list of elements the windows attribute answered; nothing unless every item is an element.
std::optional<std::vector<platform::ax::ElementRef>> windowElements(const platform::ax::AttributeRead& read) {
    if (read.error != axe::success || !read.value)
        return std::nullopt;
    const Value::Array* items = read.value->arrayValue();
    if (!items)
        return std::nullopt;
    std::vector<platform::ax::ElementRef> windows;
    windows.reserve(items->size());
    for (const Value& item : *items) {
        const platform::ax::ElementRef* element = item.elementValue();
        if (!element)
            return std::nullopt;
        windows.push_back(*element);
    }
    return windows;
}

} // namespace

DetachedAXWindowEnumerationResult DetachedAXWindowEnumerationWorker::enumerate(
    const DetachedAXWindowEnumerationRequest& request, const std::shared_ptr<const ElementDetectionClock>& clock) {
    requireGeneration(request);
    const Instant start = clock->now();
    // Not a positive number: no time at all.
    const Instant deadline = request.timeoutSeconds > 0
                                 ? ElementDetectionClock::instantAfter(
                                       start, std::min(request.timeoutSeconds, ElementDetectionClock::kMaximumSeconds))
                                 : start;
    const std::shared_ptr<platform::ax::Backend> backend = platform::ax::backend();
    const platform::ax::ElementRef application = backend->createApplication(request.processIdentifier);
    WindowReader reader(backend, clock, deadline);

    DetachedAXWindowEnumerationResult result;
    if (!reader.hasTimeLeft()) {
        result.timedOut = true;
        result.incomplete = true;
        return result;
    }

    const platform::ax::AttributeRead windowsRead = reader.copyAttribute(application, "AXWindows");
    const std::optional<std::vector<platform::ax::ElementRef>> windows = windowElements(windowsRead);
    if (!windows) {
        requireGeneration(request);
        result.timedOut = !reader.hasTimeLeft();
        result.incomplete = windowsRead.error != axe::noValue;
        return result;
    }

    const ValueRead<platform::ax::ElementRef> focused = reader.elementAttribute("AXFocusedWindow", application);
    if (focused.value) {
        const ValueRead<std::int64_t> focusedID = reader.windowID(*focused.value);
        result.focusedWindowID = focusedID.value;
        result.incomplete = focusedID.failed;
    }
    result.incomplete = result.incomplete || focused.failed;

    result.reportedWindowCount = static_cast<std::int64_t>(windows->size());
    // A negative maximum reads nothing, as 0 does.
    const std::int64_t readCount = std::min(std::max<std::int64_t>(request.maximumWindowCount, 0), result.reportedWindowCount);
    for (std::int64_t index = 0; index < readCount; ++index) {
        if (!reader.hasTimeLeft()) {
            result.timedOut = true;
            break;
        }
        const std::optional<DescriptorRead> read =
            reader.readDescriptor((*windows)[static_cast<std::size_t>(index)], request.processIdentifier);
        if (read) {
            result.descriptors.push_back(read->descriptor);
            result.incomplete = result.incomplete || read->incomplete;
            continue;
        }
        result.incomplete = true;
        if (!reader.hasTimeLeft()) {
            result.timedOut = true;
            break;
        }
    }
    requireGeneration(request);
    if (std::max<std::int64_t>(request.maximumWindowCount, 0) < result.reportedWindowCount)
        result.incomplete = true;
    return result;
}

} // namespace tovik::automation
