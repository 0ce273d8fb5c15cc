#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"

// The facts every reader needs of an element (where it is, what it is, what it says), asked for
// in one multiple-attribute request, with single reads only when the batch cannot be trusted.
// Stateless; each call blocks for the platform's requests, bounded by the element's messaging
// time-out.
namespace tovik::automation::AXDescriptorReader {

inline constexpr std::int64_t descriptorAttributeCount = 14;

// The batched attributes, in request order.
const std::vector<std::string>& descriptorAttributeNames();

struct Descriptor {
    platform::Rect frame;
    std::string role = "Unknown";
    std::optional<std::string> title;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> description;
    std::optional<std::string> help;
    std::optional<std::string> roleDescription;
    std::optional<std::string> identifier;
    std::optional<bool> isEnabled;
    std::optional<bool> isSelected;
    std::optional<bool> isFocused;
    std::optional<std::string> placeholder;
    friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

class ReadResult {
public:
    struct Descriptor {
        AXDescriptorReader::Descriptor descriptor;
        friend bool operator==(const Descriptor&, const Descriptor&) = default;
    };
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };
    struct Incomplete {
        friend bool operator==(const Incomplete&, const Incomplete&) = default;
    };
    static ReadResult descriptor(AXDescriptorReader::Descriptor value) { return ReadResult(Descriptor{std::move(value)}); }
    static ReadResult absent() { return ReadResult(Absent{}); }
    static ReadResult incomplete() { return ReadResult(Incomplete{}); }
    PLATFORM_PAYLOAD_ACCESSORS(ReadResult, Descriptor, Absent, Incomplete)
};

enum class BatchReadDisposition : std::uint8_t { values, fallbackRequired, incomplete };

// One attribute read: the platform's code and the value, when one came back.
using SingleAttributeRead = platform::ax::AttributeRead;

ReadResult describe(const platform::ax::ElementRef& element);
ReadResult describeWithSingleAttributeReads(const std::function<SingleAttributeRead(const std::string&)>& copy);
BatchReadDisposition batchReadDisposition(std::int32_t error, const std::optional<std::vector<platform::Value>>& values);
bool shouldFallbackToSingleAttributeReads(std::int32_t error, bool hasExpectedValueShape);

std::optional<std::string> stringValue(const std::optional<platform::Value>& value);
std::optional<bool> boolValue(const std::optional<platform::Value>& value);
std::optional<platform::Point> cgPointValue(const std::optional<platform::Value>& value);
std::optional<platform::Size> cgSizeValue(const std::optional<platform::Value>& value);
// The text a value is shown as: strings as they are, dates in UTC to the millisecond, booleans
// as "true"/"false", numbers in their own text; nothing for other kinds.
std::optional<std::string> displayValue(const std::optional<platform::Value>& value);

} // namespace tovik::automation::AXDescriptorReader
