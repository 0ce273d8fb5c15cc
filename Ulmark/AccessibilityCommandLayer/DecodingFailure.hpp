#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"

namespace ulmark::testing {

// For tests: how decoding a T from `text` failed, as "<kind> at <path>: <debug description>"
// (the path's keys joined with "."; empty for the top), or "decoded" when it did not fail.
template <typename T>
std::string decodingFailure(std::string_view text) {
    namespace json = platform::json;
    try {
        (void)json::decode<T>(text, json::CoderOptions::plain());
    } catch (const json::DecodingError& error) {
        return std::string(platform::rawValue(error.kind())) + " at " + json::codingPathText(error.codingPath()) +
               ": " + error.debugDescription();
    }
    return "decoded";
}

} // namespace ulmark::testing
