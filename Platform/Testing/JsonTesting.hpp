#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"

namespace platform::testing {

// Compares two JSON texts as parsed values (key order, white space and number spelling such as
// 1 and 1.0 do not matter). On a difference the result lists each differing place by its path
// ("$.a[2].b") with the expected and the actual value; text that does not parse is reported as
// such.
::testing::AssertionResult jsonEquals(std::string_view actualText, std::string_view expectedText);

// EXPECT_TRUE(jsonEquals(actual, expected)).
void expectJsonEquals(std::string_view actualText, std::string_view expectedText);

// The decoding error that reading `text` as a T gives; records a test failure (and returns a
// placeholder error) when it decodes.
template <typename T>
platform::json::DecodingError decodingFailure(std::string_view text,
                                              platform::json::CoderOptions options = platform::json::CoderOptions::plain()) {
    try {
        platform::json::decode<T>(text, options);
    } catch (const platform::json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << text;
    return platform::json::DecodingError::dataCorrupted({}, "decoded");
}

} // namespace platform::testing
