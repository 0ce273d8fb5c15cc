#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Box.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"

namespace ulmark {

// An accessibility attribute value taken out of its platform object, so the layer can inspect
// it without further platform calls. Platform objects it keeps (numbers, elements, objects of
// unknown types) stay alive as long as the value.
class PlainValue {
public:
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Text {
        std::string value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Boolean {
        bool value;
        friend bool operator==(const Boolean&, const Boolean&) = default;
    };
    // The platform number object itself; how it is read (Boolean, integer, real) is left to
    // whoever reads it.
    struct Number {
        platform::Value object;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Point {
        platform::Point value;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Size {
        platform::Size value;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Rect {
        platform::Rect value;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Range {
        platform::Range value;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct AxError {
        std::int32_t code;
        friend bool operator==(const AxError&, const AxError&) = default;
    };
    struct Element {
        platform::ax::ElementRef element;
        friend bool operator==(const Element&, const Element&) = default;
    };
    struct List {
        std::vector<PlainValue> items;
        // Defined where PlainValue is complete.
        friend bool operator==(const List&, const List&);
    };
    struct Map {
        platform::Box<std::map<std::string, PlainValue>> entries;
        friend bool operator==(const Map&, const Map&);
    };
    // An object of a type the layer does not look into, unchanged.
    struct Opaque {
        platform::Value object;
        friend bool operator==(const Opaque&, const Opaque&) = default;
    };

    static PlainValue none() { return PlainValue(None{}); }
    static PlainValue text(std::string value) { return PlainValue(Text{std::move(value)}); }
    static PlainValue boolean(bool value) { return PlainValue(Boolean{value}); }
    // `object` must be a platform number object.
    static PlainValue number(platform::Value object);
    static PlainValue point(platform::Point value) { return PlainValue(Point{value}); }
    static PlainValue size(platform::Size value) { return PlainValue(Size{value}); }
    static PlainValue rect(platform::Rect value) { return PlainValue(Rect{value}); }
    static PlainValue range(platform::Range value) { return PlainValue(Range{value}); }
    static PlainValue axError(std::int32_t code) { return PlainValue(AxError{code}); }
    static PlainValue element(platform::ax::ElementRef element) {
        return PlainValue(Element{std::move(element)});
    }
    static PlainValue list(std::vector<PlainValue> items) { return PlainValue(List{std::move(items)}); }
    static PlainValue map(std::map<std::string, PlainValue> entries);
    static PlainValue opaque(platform::Value object) { return PlainValue(Opaque{std::move(object)}); }

    bool isNone() const { return is<None>(); }

    // The name of the value's type as log messages give it ("String", "NSNumber", "CGPoint",
    // "AXUIElement", the platform's type description for an opaque object).
    std::string typeName() const;
    // The value's text form for messages and for conversion of values that have no other form.
    std::string description() const;

    PLATFORM_PAYLOAD_ACCESSORS(PlainValue, None, Text, Boolean, Number, Point, Size, Rect, Range, AxError,
                               Element, List, Map, Opaque)
};

} // namespace ulmark
