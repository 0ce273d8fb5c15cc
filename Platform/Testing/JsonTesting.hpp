#pragma once

#include <string_view>

#include <gtest/gtest.h>

namespace platform::testing {

// Compares two JSON texts as parsed values (key order, white space and number spelling such as
// 1 and 1.0 do not matter). On a difference the result lists each differing place by its path
// ("$.a[2].b") with the expected and the actual value; text that does not parse is reported as
// such.
::testing::AssertionResult jsonEquals(std::string_view actualText, std::string_view expectedText);

// EXPECT_TRUE(jsonEquals(actual, expected)).
void expectJsonEquals(std::string_view actualText, std::string_view expectedText);

} // namespace platform::testing
