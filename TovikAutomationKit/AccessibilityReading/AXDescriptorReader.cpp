#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"

#include <cmath>
#include <map>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXAttributeReadCompletenessPolicy.hpp"
#include "Ulmark/AccessibilityElementCore/ValueFormatter.hpp"

namespace tovik::automation::AXDescriptorReader {

namespace {

namespace code = platform::ax::error;
namespace policy = AXAttributeReadCompletenessPolicy;
using platform::Value;
using Values = std::map<std::string, Value>;

// The decoded attributes before the frame test: the frame's two halves apart, the rest as the
// descriptor holds them.
struct AttributeValues {
    std::optional<platform::Point> position;
    std::optional<platform::Size> size;
    Descriptor fields;
};

bool isFallbackError(std::int32_t error) {
    return error == code::attributeUnsupported || error == code::notImplemented ||
           error == code::parameterizedAttributeUnsupported;
}

bool isBooleanSelectionRole(const std::optional<std::string>& role) {
    if (!role)
        return false;
    const std::string lowered = platform::text::lowercased(*role);
    return lowered == "axcheckbox" || lowered == "axradiobutton" || lowered == "axswitch";
}

std::optional<Value> lookup(const Values& values, const std::string& name) {
    const auto found = values.find(name);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

AttributeValues attributeValues(const Values& values) {
    AttributeValues decoded;
    Descriptor& fields = decoded.fields;
    const auto role = stringValue(lookup(values, "AXRole"));
    fields.role = role.value_or("Unknown");
    fields.isSelected = boolValue(lookup(values, "AXSelected"));
    if (!fields.isSelected && isBooleanSelectionRole(role))
        fields.isSelected = boolValue(lookup(values, "AXValue"));
    decoded.position = cgPointValue(lookup(values, "AXPosition"));
    decoded.size = cgSizeValue(lookup(values, "AXSize"));
    fields.title = stringValue(lookup(values, "AXTitle"));
    fields.label = stringValue(lookup(values, "AXLabel"));
    fields.description = stringValue(lookup(values, "AXDescription"));
    fields.help = stringValue(lookup(values, "AXHelp"));
    fields.roleDescription = stringValue(lookup(values, "AXRoleDescription"));
    fields.identifier = stringValue(lookup(values, "AXIdentifier"));
    fields.placeholder = stringValue(lookup(values, "AXPlaceholderValue"));
    fields.value = displayValue(lookup(values, "AXValue"));
    fields.isEnabled = boolValue(lookup(values, "AXEnabled"));
    fields.isFocused = boolValue(lookup(values, "AXFocused"));
    return decoded;
}

ReadResult readResult(AttributeValues values) {
    const platform::Point origin = values.position.value_or(platform::Point{0, 0});
    const platform::Size size = values.size.value_or(platform::Size{0, 0});
    if (!(size.width > 5 && size.height > 5))
        return ReadResult::absent();
    values.fields.frame = platform::Rect(origin, size);
    return ReadResult::descriptor(std::move(values.fields));
}

enum class SingleReadStep : std::uint8_t { skip, stop };

// What a failed single read (or its embedded error) means: skip the attribute or stop with
// "incomplete".
SingleReadStep stepForError(std::int32_t error, const std::string& name) {
    if (policy::isAbsence(error))
        return SingleReadStep::skip;
    if (error == code::failure)
        return policy::nodeIdentityAttributeNames().contains(name) ? SingleReadStep::stop : SingleReadStep::skip;
    return SingleReadStep::stop;
}

} // namespace

const std::vector<std::string>& descriptorAttributeNames() {
    static const std::vector<std::string> names = {
        "AXPosition", "AXSize",           "AXRole",        "AXTitle",      "AXLabel",
        "AXValue",    "AXDescription",    "AXHelp",        "AXRoleDescription",
        "AXIdentifier", "AXEnabled",      "AXSelected",    "AXFocused",    "AXPlaceholderValue"};
    return names;
}

ReadResult describe(const platform::ax::ElementRef& element) {
    const auto ax = platform::ax::backend();
    const auto& names = descriptorAttributeNames();
    const auto batch = ax->copyMultipleAttributeValues(element, names, 0);
    switch (batchReadDisposition(batch.error, batch.value)) {
    case BatchReadDisposition::fallbackRequired:
        return describeWithSingleAttributeReads(
            [&](const std::string& name) { return ax->copyAttributeValue(element, name); });
    case BatchReadDisposition::incomplete:
        return ReadResult::incomplete();
    case BatchReadDisposition::values: {
        Values values;
        for (std::size_t index = 0; index < names.size(); ++index)
            values.emplace(names[index], (*batch.value)[index]);
        return readResult(attributeValues(values));
    }
    }
    return ReadResult::incomplete();
}

ReadResult describeWithSingleAttributeReads(const std::function<SingleAttributeRead(const std::string&)>& copy) {
    Values values;
    for (const std::string& name : descriptorAttributeNames()) {
        const SingleAttributeRead read = copy(name);
        if (read.error != code::success) {
            if (stepForError(read.error, name) == SingleReadStep::stop)
                return ReadResult::incomplete();
            continue;
        }
        if (!read.value)
            return ReadResult::incomplete();
        if (const auto embedded = policy::embeddedError(read.value)) {
            if (*embedded != code::success && stepForError(*embedded, name) == SingleReadStep::stop)
                return ReadResult::incomplete();
            continue;
        }
        values.emplace(name, *read.value);
    }
    return readResult(attributeValues(values));
}

BatchReadDisposition batchReadDisposition(std::int32_t error, const std::optional<std::vector<platform::Value>>& values) {
    if (!values)
        return isFallbackError(error) || error == code::success ? BatchReadDisposition::fallbackRequired
                                                                : BatchReadDisposition::incomplete;
    if (isFallbackError(error))
        return BatchReadDisposition::fallbackRequired;
    if (error != code::success)
        return BatchReadDisposition::incomplete;
    if (values->size() != descriptorAttributeNames().size())
        return BatchReadDisposition::fallbackRequired;
    return policy::hasNodeInvalidatingErrorValue(descriptorAttributeNames(), *values) ? BatchReadDisposition::incomplete
                                                                                      : BatchReadDisposition::values;
}

bool shouldFallbackToSingleAttributeReads(std::int32_t error, bool hasExpectedValueShape) {
    return isFallbackError(error) || (error == code::success && !hasExpectedValueShape);
}

std::optional<std::string> stringValue(const std::optional<platform::Value>& value) {
    if (!value || value->stringValue() == nullptr)
        return std::nullopt;
    return *value->stringValue();
}

std::optional<bool> boolValue(const std::optional<platform::Value>& value) {
    if (!value)
        return std::nullopt;
    if (const auto flag = value->boolValue())
        return flag;
    if (value->kind() == Value::Kind::number)
        return value->doubleValue().value_or(0) != 0;
    return std::nullopt;
}

std::optional<platform::Point> cgPointValue(const std::optional<platform::Value>& value) {
    if (!value || value->boxValue() == nullptr || value->boxValue()->type() != platform::BoxType::cgPoint)
        return std::nullopt;
    return value->boxValue()->pointValue();
}

std::optional<platform::Size> cgSizeValue(const std::optional<platform::Value>& value) {
    if (!value || value->boxValue() == nullptr || value->boxValue()->type() != platform::BoxType::cgSize)
        return std::nullopt;
    return value->boxValue()->sizeValue();
}

std::optional<std::string> displayValue(const std::optional<platform::Value>& value) {
    if (!value)
        return std::nullopt;
    if (const std::string* text = value->stringValue())
        return *text;
    if (const auto date = value->dateValue()) {
        if (!std::isfinite(date->timeIntervalSinceReferenceDate()))
            return std::nullopt;
        return date->iso8601WithMilliseconds();
    }
    if (const auto flag = value->boolValue())
        return *flag ? "true" : "false";
    if (value->kind() == Value::Kind::number)
        return ulmark::numberStringValue(*value);
    return std::nullopt;
}

} // namespace tovik::automation::AXDescriptorReader
