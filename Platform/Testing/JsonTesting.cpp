#include "Platform/Testing/JsonTesting.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"

namespace platform::testing {

namespace {

using platform::json::Value;

std::string show(const Value& value) {
    // Sorted and compact, so the diff reads the same whatever the order of the inputs.
    return platform::json::write(value, platform::json::CoderOptions::canonical());
}

void collectDifferences(const Value& actual, const Value& expected, const std::string& path,
                        std::vector<std::string>& out) {
    if (actual == expected) return;
    const Value::Object* actualObject = actual.asObject();
    const Value::Object* expectedObject = expected.asObject();
    if (actualObject != nullptr && expectedObject != nullptr) {
        for (const Value::Member& member : *expectedObject) {
            const Value* other = actual.find(member.key);
            if (other == nullptr) {
                out.push_back(path + "." + member.key + ": missing, expected " + show(member.value));
            } else {
                collectDifferences(*other, member.value, path + "." + member.key, out);
            }
        }
        for (const Value::Member& member : *actualObject) {
            if (expected.find(member.key) == nullptr) {
                out.push_back(path + "." + member.key + ": unexpected " + show(member.value));
            }
        }
        return;
    }
    const Value::Array* actualArray = actual.asArray();
    const Value::Array* expectedArray = expected.asArray();
    if (actualArray != nullptr && expectedArray != nullptr && actualArray->size() == expectedArray->size()) {
        for (std::size_t i = 0; i < actualArray->size(); ++i) {
            collectDifferences((*actualArray)[i], (*expectedArray)[i], path + "[" + std::to_string(i) + "]", out);
        }
        return;
    }
    out.push_back(path + ": expected " + show(expected) + ", got " + show(actual));
}

bool parseOrReport(std::string_view text, const char* which, Value& out, ::testing::AssertionResult& failure) {
    try {
        out = platform::json::parse(text);
        return true;
    } catch (const platform::json::DecodingError& error) {
        failure = ::testing::AssertionFailure() << which << " JSON does not parse ("
                                                << error.underlyingError().value_or("") << "): " << text;
        return false;
    }
}

} // namespace

::testing::AssertionResult jsonEquals(std::string_view actualText, std::string_view expectedText) {
    Value actual;
    Value expected;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (!parseOrReport(actualText, "actual", actual, failure)) return failure;
    if (!parseOrReport(expectedText, "expected", expected, failure)) return failure;
    std::vector<std::string> differences;
    collectDifferences(actual, expected, "$", differences);
    if (differences.empty()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << "JSON values differ:";
    for (const std::string& line : differences) result << "\n  " << line;
    result << "\nactual:   " << actualText << "\nexpected: " << expectedText;
    return result;
}

void expectJsonEquals(std::string_view actualText, std::string_view expectedText) {
    EXPECT_TRUE(jsonEquals(actualText, expectedText));
}

} // namespace platform::testing
