#pragma once

namespace ulmark {

// The kinds of value an accessibility attribute can hold. Part of the package's vocabulary;
// equality and hashing only.
enum class AXAttributeValueType {
    axElement,
    arrayOfAXElements,
    axElementArray,
    string,
    attributedString,
    number,
    boolean,
    url,
    point,
    size,
    rect,
    range,
    array,
    emptyArray,
    dictionary,
    data,
    date,
    unknown,
    error,
    noValue,
};

} // namespace ulmark
