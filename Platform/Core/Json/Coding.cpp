#include "Platform/Core/Json/Coding.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace platform::json {

namespace detail {

std::string unqualifiedTypeName(std::string_view prettyFunction) {
    // GCC: "... [with T = ns::Name; std::string = ...]"; Clang: "... [T = ns::Name]".
    std::size_t start = prettyFunction.find("T = ");
    if (start == std::string_view::npos) return "Value";
    start += 4;
    std::size_t end = start;
    int depth = 0;
    for (; end < prettyFunction.size(); ++end) {
        const char c = prettyFunction[end];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (depth == 0 && (c == ';' || c == ']')) break;
    }
    std::string_view name = prettyFunction.substr(start, end - start);
    // Drop the namespaces and enclosing types, but not inside template arguments.
    depth = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        if (depth == 0 && name[i] == ':' && name[i + 1] == ':') last = i + 2;
    }
    return std::string(name.substr(last));
}

void numberDoesNotFit(const Decoder& decoder, const Value& number, std::string_view type) {
    std::string text;
    if (const std::int64_t* signedValue = number.asInteger()) {
        text = std::to_string(*signedValue);
    } else if (const std::uint64_t* unsignedValue = number.asUnsignedInteger()) {
        text = std::to_string(*unsignedValue);
    } else if (const double* real = number.asReal()) {
        text = formatReal(*real);
    }
    decoder.corrupted("Parsed JSON number <" + text + "> does not fit in " + std::string(type) + ".");
}

void nonFiniteReal(const Encoder& encoder, double value) {
    const std::string name = std::isnan(value) ? "Double.nan" : value > 0 ? "Double.inf" : "-Double.inf";
    encoder.invalidValue(name, "Unable to encode " + name + " directly in JSON.");
}

void invalidEnumRaw(const Decoder& decoder, const std::string& type, std::string_view rawType,
                    const std::string& raw, std::vector<std::string> accepted) {
    decoder.unaccepted("Cannot initialize " + type + " from invalid " + std::string(rawType) + " value " +
                           raw,
                       std::move(accepted));
}

} // namespace detail

void Coding<double>::encode(Encoder& encoder, double value) {
    if (!std::isfinite(value)) detail::nonFiniteReal(encoder, value);
    encoder.encodeValue(Value(value));
}

double Coding<double>::decode(const Decoder& decoder) {
    double result = 0;
    if (decoder.value().numberAsReal(result)) return result;
    decoder.mismatch(typeName);
}

void Coding<float>::encode(Encoder& encoder, float value) {
    if (!std::isfinite(value)) detail::nonFiniteReal(encoder, static_cast<double>(value));
    const std::string text = text::describe(value);
    double widened = static_cast<double>(value);
    std::from_chars(text.data(), text.data() + text.size(), widened);
    encoder.encodeValue(Value(widened));
}

float Coding<float>::decode(const Decoder& decoder) {
    double result = 0;
    if (!decoder.value().numberAsReal(result)) decoder.mismatch(typeName);
    if (std::isfinite(result) && std::fabs(result) > static_cast<double>(std::numeric_limits<float>::max())) {
        detail::numberDoesNotFit(decoder, decoder.value(), typeName);
    }
    return static_cast<float>(result);
}

void Coding<Bytes>::encode(Encoder& encoder, const Bytes& value) { encoder.encodeValue(Value(base64Encode(value))); }

Bytes Coding<Bytes>::decode(const Decoder& decoder) {
    const std::string text = Coding<std::string>::decode(decoder);
    if (std::optional<Bytes> bytes = base64Decode(text)) return std::move(*bytes);
    decoder.corrupted("Encountered Data is not valid Base64.");
}

void Coding<Date>::encode(Encoder& encoder, const Date& value) {
    const double seconds = value.timeIntervalSinceReferenceDate();
    switch (encoder.options().dates) {
    case DateCoding::referenceDateSeconds:
        Coding<double>::encode(encoder, seconds);
        return;
    case DateCoding::iso8601:
    case DateCoding::iso8601AllowingFraction: {
        // Only instants with a four-digit year have an internet date-time; anything else would
        // be written as text no reader accepts.
        auto text = value.iso8601();
        if (!text) {
            encoder.invalidValue("Date(" + formatReal(seconds) + ")",
                                 "Date " + formatReal(seconds) + " cannot be written as an ISO-8601 date-time.");
        }
        encoder.encodeValue(Value(std::move(*text)));
        return;
    }
    }
}

Date Coding<Date>::decode(const Decoder& decoder) {
    const DateCoding dates = decoder.options().dates;
    switch (dates) {
    case DateCoding::referenceDateSeconds:
        return Date::fromReferenceDateSeconds(Coding<double>::decode(decoder));
    case DateCoding::iso8601:
    case DateCoding::iso8601AllowingFraction: {
        const std::string text = Coding<std::string>::decode(decoder);
        const bool allowsFraction = dates == DateCoding::iso8601AllowingFraction;
        if (std::optional<Date> date = Date::parseISO8601(text, allowsFraction)) return *date;
        // Only the bridge reads fractions; its peers know its own wording, with the text as sent.
        if (allowsFraction) decoder.corrupted("Invalid Tovik Bridge ISO-8601 date: " + text);
        decoder.corrupted("Expected date string to be ISO8601-formatted.");
    }
    }
    decoder.corrupted("Expected date string to be ISO8601-formatted.");
}

void Coding<UUID>::encode(Encoder& encoder, const UUID& value) { encoder.encodeValue(Value(value.uuidString())); }

UUID Coding<UUID>::decode(const Decoder& decoder) {
    const std::string text = Coding<std::string>::decode(decoder);
    if (std::optional<UUID> uuid = UUID::make(text)) return *uuid;
    decoder.corrupted("Attempted to decode UUID from invalid UUID string.");
}

void Coding<Point>::encode(Encoder& encoder, const Point& value) {
    ArrayWriter array = encoder.array();
    array.encode(value.x);
    array.encode(value.y);
}

Point Coding<Point>::decode(const Decoder& decoder) {
    ArrayReader array = decoder.array();
    const double x = array.decode<double>();
    const double y = array.decode<double>();
    return Point{x, y};
}

void Coding<Size>::encode(Encoder& encoder, const Size& value) {
    ArrayWriter array = encoder.array();
    array.encode(value.width);
    array.encode(value.height);
}

Size Coding<Size>::decode(const Decoder& decoder) {
    ArrayReader array = decoder.array();
    const double width = array.decode<double>();
    const double height = array.decode<double>();
    return Size{width, height};
}

void Coding<Rect>::encode(Encoder& encoder, const Rect& value) {
    ArrayWriter array = encoder.array();
    array.encode(value.origin);
    array.encode(value.size);
}

Rect Coding<Rect>::decode(const Decoder& decoder) {
    ArrayReader array = decoder.array();
    const Point origin = array.decode<Point>();
    const Size size = array.decode<Size>();
    return Rect(origin, size);
}

} // namespace platform::json
