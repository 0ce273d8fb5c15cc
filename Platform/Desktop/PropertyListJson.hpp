#pragma once

#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/Value.hpp"

namespace platform {

// A property list kept as JSON (an information dictionary) as the platform's value: objects
// become dictionaries with string keys in document order, arrays arrays, strings, booleans and
// numbers (integers stay integers) their kinds, null the null value.
Value propertyListFromJson(const json::Value& json);

} // namespace platform
