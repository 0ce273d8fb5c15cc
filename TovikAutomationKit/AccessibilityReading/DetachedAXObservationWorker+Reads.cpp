#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <map>
#include <utility>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXAttributeReadCompletenessPolicy.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationReadDiagnostics.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementClassifier.hpp"

namespace tovik::automation {

namespace {

namespace axe = platform::ax::error;
namespace policy = AXAttributeReadCompletenessPolicy;
using Worker = DetachedAXObservationWorker;
using Disposition = DetachedAXMultiAttributeReadDisposition;
using platform::Value;
using Values = std::map<std::string, Value>;

constexpr float kMaximumMessagingTimeout = 0.2f;
constexpr float kFloorMessagingTimeout = 0.01f;
constexpr float kMaximumFocusReadTimeout = 0.05f;
constexpr float kMinimumFocusReadTimeout = 0.001f;
constexpr double kSlowReadMilliseconds = 50;

// The time left in seconds; zero or less once the deadline has come.
double timeLeft(Worker::Instant until, Worker::Instant now) {
    return DetachedDeadlineBudgets::seconds(until - now);
}

bool isUnexpected(std::int32_t error) {
    return policy::isIncomplete(error);
}

// One read's diagnostic line: its start is noted only while debug logging is on, and the line
// is written when the read was slow or failed unexpectedly (or, for a batch, was not used).
class ReadDiagnostic {
public:
    ReadDiagnostic(std::string_view kind, std::int64_t node, const Worker::Clock& clock) : kind_(kind), node_(node), clock_(clock) {
        if (platform::log::Logger::isEnabled(platform::log::Level::debug))
            start_ = clock_->now();
    }

    struct Line {
        std::int32_t error = 0;
        std::string_view disposition = "not_batched";
        std::string_view attribute = {};
        std::int64_t requested = 0;
        std::int64_t returned = 0;
        std::vector<std::string> embedded = {};
        bool batchNotUsed = false;
    };

    void finish(const Line& line) const {
        if (!start_)
            return;
        const double elapsed = DetachedDeadlineBudgets::seconds(clock_->now() - *start_) * 1000.0;
        if (!(elapsed >= kSlowReadMilliseconds) && !isUnexpected(line.error) && !line.batchNotUsed)
            return;
        std::string embedded;
        for (const std::string& description : line.embedded)
            embedded += (embedded.empty() ? "" : ",") + description;
        using platform::log::Public;
        AXObservationReadDiagnostics::log().debug(
            "ax_read kind={} node={} elapsed_ms={:.3f} error={} disposition={} attribute={} requested={} returned={} "
            "embedded={}",
            Public{kind_}, Public{node_}, Public{elapsed}, Public{line.error}, Public{line.disposition},
            Public{line.attribute}, Public{line.requested}, Public{line.returned}, Public{embedded});
    }

    bool isMeasuring() const { return start_.has_value(); }

private:
    std::string_view kind_;
    std::int64_t node_;
    const Worker::Clock& clock_;
    std::optional<Worker::Instant> start_;
};

std::optional<Value> lookup(const Values& values, const std::string& name) {
    const auto found = values.find(name);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> text(const Values& values, const std::string& name) {
    return AXDescriptorReader::stringValue(lookup(values, name));
}

Worker::DescriptorReadResult buildDescriptor(const Values& values) {
    const platform::Point origin = Worker::pointValue(lookup(values, "AXPosition")).value_or(platform::Point{0, 0});
    const platform::Size size = Worker::sizeValue(lookup(values, "AXSize")).value_or(platform::Size{0, 0});
    if (!(size.width > 5 && size.height > 5))
        return Worker::DescriptorReadResult::absent();
    Worker::Descriptor descriptor;
    descriptor.frame = platform::Rect(origin, size);
    descriptor.role = text(values, "AXRole").value_or("Unknown");
    descriptor.title = text(values, "AXTitle");
    descriptor.label = text(values, "AXLabel");
    descriptor.value = AXDescriptorReader::displayValue(lookup(values, "AXValue"));
    descriptor.description = text(values, "AXDescription");
    descriptor.help = text(values, "AXHelp");
    descriptor.roleDescription = text(values, "AXRoleDescription");
    descriptor.identifier = text(values, "AXIdentifier");
    descriptor.isEnabled = Worker::booleanAttributeValue(lookup(values, "AXEnabled"));
    descriptor.isFocused = Worker::booleanAttributeValue(lookup(values, "AXFocused"));
    descriptor.isEditable = Worker::booleanAttributeValue(lookup(values, "AXEditable")) == true;
    descriptor.placeholder = text(values, "AXPlaceholderValue");
    descriptor.keyboardShortcut = text(values, "AXKeyboardShortcut");
    descriptor.isSelected = Worker::booleanAttributeValue(lookup(values, "AXSelected"));
    if (!descriptor.isSelected) {
        const std::string role = platform::text::lowercased(descriptor.role);
        if (role == "axcheckbox" || role == "axradiobutton" || role == "axswitch")
            descriptor.isSelected = Worker::booleanAttributeValue(lookup(values, "AXValue"));
    }
    return Worker::DescriptorReadResult::value(std::move(descriptor));
}

Disposition batchDisposition(std::int32_t error, const std::optional<Value::Array>& values, std::size_t count,
                             bool damaged) {
    if (error == axe::success)
        return values && values->size() == count && !damaged ? Disposition::values : Disposition::incomplete;
    if (error == axe::parameterizedAttributeUnsupported || error == axe::notImplemented ||
        error == axe::attributeUnsupported)
        return Disposition::fallback;
    return Disposition::incomplete;
}

struct BatchRead {
    platform::ax::Result<Value::Array> batch;
    Disposition disposition = Disposition::incomplete;
};

// One multiple-attribute call (options 0: a failed attribute is an error value in its slot),
// its disposition and its diagnostic line.
BatchRead batchRead(std::string_view kind, const Worker::Element& of, const std::vector<std::string>& names,
                    std::int64_t node, const Worker::Clock& clock,
                    Disposition (*dispose)(std::int32_t, const std::optional<Value::Array>&)) {
    const ReadDiagnostic diagnostic(kind, node, clock);
    BatchRead read{platform::ax::backend()->copyMultipleAttributeValues(of, names, 0)};
    read.disposition = dispose(read.batch.error, read.batch.value);
    if (diagnostic.isMeasuring())
        diagnostic.finish({.error = read.batch.error,
                           .disposition = platform::rawValue(read.disposition),
                           .requested = static_cast<std::int64_t>(names.size()),
                           .returned = read.batch.value ? static_cast<std::int64_t>(read.batch.value->size()) : 0,
                           .embedded = AXObservationReadDiagnostics::embeddedErrorDescriptions(names, read.batch.value),
                           .batchNotUsed = read.disposition != Disposition::values});
    return read;
}

} // namespace

const std::vector<std::string>& DetachedAXObservationWorker::descriptorAttributeNames() {
    static const std::vector<std::string> names = {
        "AXPosition",   "AXSize",    "AXRole",    "AXTitle",            "AXLabel",    "AXValue",
        "AXDescription", "AXHelp",   "AXRoleDescription", "AXIdentifier", "AXEnabled", "AXSelected",
        "AXFocused",    "AXPlaceholderValue", "AXEditable", "AXKeyboardShortcut"};
    return names;
}

const std::vector<std::string>& DetachedAXObservationWorker::childAttributeNames() {
    static const std::vector<std::string> names = {
        "AXChildren",          "AXVisibleChildren",    "AXWebAreaChildren", "AXApplicationNavigation",
        "AXApplicationElements", "AXBodyArea",         "AXSplitGroupContents", "AXLayoutAreaChildren",
        "AXGroupChildren",     "AXContents",           "AXChildrenInNavigationOrder", "AXSelectedChildren",
        "AXRows",              "AXColumns",            "AXTabs"};
    return names;
}

float DetachedAXObservationWorker::boundedMessagingTimeout(Instant until, Instant now) {
    const double left = timeLeft(until, now);
    if (left <= 0)
        return kFloorMessagingTimeout;
    if (left >= 0.2)
        return kMaximumMessagingTimeout;
    const float timeout = static_cast<float>(left);
    return timeout > 0 ? timeout : kFloorMessagingTimeout;
}

std::optional<float> DetachedAXObservationWorker::remainingMessagingTimeout(Instant until, Instant now) {
    const double left = timeLeft(until, now);
    if (left <= 0)
        return std::nullopt;
    if (left >= 0.2)
        return kMaximumMessagingTimeout;
    const float timeout = static_cast<float>(left);
    if (!(timeout > 0))
        return std::nullopt;
    return timeout;
}

std::optional<float> DetachedAXObservationWorker::focusReadTimeout(Instant until, Instant now) {
    const double left = timeLeft(until, now);
    if (left <= 0)
        return std::nullopt;
    if (left >= 0.2)
        return kMaximumFocusReadTimeout;
    const float timeout = static_cast<float>(left);
    if (!(timeout > 0))
        return std::nullopt;
    const float quarter = timeout * 0.25f;
    if (quarter >= kMaximumFocusReadTimeout)
        return kMaximumFocusReadTimeout;
    if (quarter >= kMinimumFocusReadTimeout)
        return quarter;
    return std::nullopt;
}

DetachedAXObservationWorker::AXAttributeReadResult DetachedAXObservationWorker::rawAttributeRead(
    std::string_view attribute, const Element& of, std::int64_t node, const Clock& clock) {
    const ReadDiagnostic diagnostic("attribute", node, clock);
    AXAttributeReadResult read = platform::ax::backend()->copyAttributeValue(of, attribute);
    if (diagnostic.isMeasuring()) {
        const std::optional<Value::Array> returned =
            read.value ? std::optional(Value::Array{*read.value}) : std::optional<Value::Array>();
        diagnostic.finish({.error = read.error,
                           .attribute = attribute,
                           .requested = 1,
                           .returned = read.value ? 1 : 0,
                           .embedded = AXObservationReadDiagnostics::embeddedErrorDescriptions({std::string(attribute)},
                                                                                               returned)});
    }
    return read;
}

DetachedAXObservationWorker::DescriptorReadResult DetachedAXObservationWorker::descriptor(const Element& of,
                                                                                          std::int64_t node,
                                                                                          const Clock& clock) {
    const std::vector<std::string>& names = descriptorAttributeNames();
    const auto [batch, disposition] = batchRead("descriptorBatch", of, names, node, clock, descriptorReadDisposition);
    switch (disposition) {
    case Disposition::fallback:
        return descriptorWithSingleReads(of, node, clock);
    case Disposition::incomplete:
        return DescriptorReadResult::incomplete();
    case Disposition::values: {
        Values values;
        for (std::size_t index = 0; index < names.size(); ++index)
            values.emplace(names[index], (*batch.value)[index]);
        return buildDescriptor(values);
    }
    }
    return DescriptorReadResult::incomplete();
}

DetachedAXObservationWorker::DescriptorReadResult DetachedAXObservationWorker::descriptorWithSingleReads(
    const Element& of, std::int64_t node, const Clock& clock) {
    Values values;
    for (const std::string& name : descriptorAttributeNames()) {
        const AXAttributeReadResult read = rawAttributeRead(name, of, node, clock);
        if (read.error == axe::success || policy::isAbsence(read.error)) {
            if (read.value)
                values.emplace(name, *read.value);
            continue;
        }
        if (read.error == axe::failure && !policy::nodeIdentityAttributeNames().contains(name))
            continue;
        return DescriptorReadResult::incomplete();
    }
    return buildDescriptor(values);
}

DetachedAXObservationWorker::ChildrenReadResult DetachedAXObservationWorker::children(const Element& of,
                                                                                      std::int64_t node,
                                                                                      const Clock& clock) {
    const auto [batch, disposition] =
        batchRead("childrenBatch", of, childAttributeNames(), node, clock, childrenReadDisposition);
    ChildrenReadResult result;
    if (disposition == Disposition::values) {
        for (const Value& value : *batch.value) {
            const std::optional<std::vector<Element>> elements = elementList(value);
            if (!elements)
                continue;
            for (const Element& element : *elements) {
                if (std::find(result.children.begin(), result.children.end(), element) == result.children.end())
                    result.children.push_back(element);
            }
        }
        return result;
    }
    // The application did not answer the batch usefully: the plain child list alone.
    const AXAttributeReadResult single = rawAttributeRead("AXChildren", of, node, clock);
    result.children = elementList(single.value).value_or(std::vector<Element>{});
    result.incomplete = disposition == Disposition::incomplete || isUnexpected(single.error);
    return result;
}

std::optional<std::vector<DetachedAXObservationWorker::Element>> DetachedAXObservationWorker::elementList(
    const std::optional<Value>& value) {
    const Value::Array* items = value ? value->arrayValue() : nullptr;
    if (!items)
        return std::nullopt;
    std::vector<Element> elements;
    elements.reserve(items->size());
    for (const Value& item : *items) {
        const platform::ax::ElementRef* element = item.elementValue();
        if (!element)
            return std::nullopt;
        elements.push_back(*element);
    }
    return elements;
}

std::vector<std::string> DetachedAXObservationWorker::actions(const Element& of, std::int64_t node, const Clock& clock) {
    const ReadDiagnostic diagnostic("actions", node, clock);
    platform::ax::Result<std::vector<std::string>> names = platform::ax::backend()->copyActionNames(of);
    diagnostic.finish({.error = names.error});
    if (names.error != axe::success || !names.value)
        return {};
    return std::move(*names.value);
}

std::optional<bool> DetachedAXObservationWorker::valueSettable(const Element& of, const std::string& role,
                                                               ElementType recoveredType, std::int64_t node,
                                                               Instant deadline, const Clock& clock) {
    if (recoveredType != ElementType::textField && !ElementClassifier::supportsValueMetadata(role))
        return std::nullopt;
    const std::optional<float> timeout = remainingMessagingTimeout(deadline, clock->now());
    if (!timeout)
        return std::nullopt;
    const std::shared_ptr<platform::ax::Backend> backend = platform::ax::backend();
    backend->setMessagingTimeout(of, *timeout);
    const ReadDiagnostic diagnostic("valueSettable", node, clock);
    const platform::ax::Result<bool> settable = backend->isAttributeSettable(of, "AXValue");
    diagnostic.finish({.error = settable.error});
    if (settable.error != axe::success)
        return std::nullopt;
    return settable.value;
}

std::optional<platform::Rect> DetachedAXObservationWorker::frame(const Element& of, const Clock& clock) {
    const std::optional<platform::Point> origin = pointValue(rawAttributeRead("AXPosition", of, 0, clock).value);
    if (!origin)
        return std::nullopt;
    const std::optional<platform::Size> size = sizeValue(rawAttributeRead("AXSize", of, 0, clock).value);
    if (!size)
        return std::nullopt;
    return platform::Rect(*origin, *size);
}

DetachedAXMultiAttributeReadDisposition DetachedAXObservationWorker::descriptorReadDisposition(
    std::int32_t error, const std::optional<Value::Array>& values) {
    const std::vector<std::string>& names = descriptorAttributeNames();
    return batchDisposition(error, values, names.size(), values && policy::hasNodeInvalidatingErrorValue(names, *values));
}

DetachedAXMultiAttributeReadDisposition DetachedAXObservationWorker::childrenReadDisposition(
    std::int32_t error, const std::optional<Value::Array>& values) {
    return batchDisposition(error, values, childAttributeNames().size(),
                            values && policy::hasIncompleteErrorValue(*values));
}

} // namespace tovik::automation
