#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Testing/JsonTesting.hpp"

// Checks the common key rules of a payload record against one complete JSON object: every
// required key missing gives keyNotFound naming it and null gives valueNotFound; every optional
// key missing or null reads as absent and is left out when written; unknown keys are ignored;
// the bridge form decodes back to the same canonical form.
namespace tovik::bridge::testing {

namespace json = platform::json;

inline json::Value without(const json::Value& object, std::string_view key) {
    json::Value copy = object;
    std::erase_if(*copy.asObject(), [key](const json::Value::Member& member) { return member.key == key; });
    return copy;
}

inline json::Value with(const json::Value& object, std::string key, json::Value value) {
    json::Value copy = object;
    copy.set(std::move(key), std::move(value));
    return copy;
}

template <typename T> void expectRoundTrip(const T& value) {
    const std::string bridgeText = json::encode(value, json::CoderOptions::bridge());
    const T decoded = json::decode<T>(bridgeText, json::CoderOptions::bridge());
    EXPECT_EQ(json::encode(decoded, json::CoderOptions::canonical()),
              json::encode(value, json::CoderOptions::canonical()));
}

template <typename T>
void expectKeyRules(std::string_view completeText, const std::vector<std::string>& required,
                    const std::vector<std::string>& optional) {
    SCOPED_TRACE(std::string(completeText));
    const json::CoderOptions bridge = json::CoderOptions::bridge();
    const json::Value complete = json::parse(completeText);
    ASSERT_EQ(complete.asObject()->size(), required.size() + optional.size()) << "list every key";
    const T value = json::fromValue<T>(complete, bridge);
    platform::testing::expectJsonEquals(json::encode(value, bridge), completeText);
    expectRoundTrip(value);
    const json::Value extended = with(complete, "unknownKey", json::parse(R"({"x":[1]})"));
    platform::testing::expectJsonEquals(json::encode(json::fromValue<T>(extended, bridge), bridge),
                                        completeText);
    for (const std::string& key : required) {
        SCOPED_TRACE(key);
        try {
            json::fromValue<T>(without(complete, key), bridge);
            ADD_FAILURE() << "decoded without the required key";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
            EXPECT_EQ(error.key() ? error.key()->stringValue : "", key);
        }
        try {
            json::fromValue<T>(with(complete, key, json::Value()), bridge);
            ADD_FAILURE() << "decoded a null required key";
        } catch (const json::DecodingError& error) {
            // A bare embedded value (UIElementValue) reports null as its own corruption.
            EXPECT_NE(error.kind(), json::DecodingError::Kind::keyNotFound);
            ASSERT_FALSE(error.codingPath().empty());
            EXPECT_EQ(error.codingPath().front().stringValue, key);
        }
    }
    for (const std::string& key : optional) {
        SCOPED_TRACE(key);
        const json::Value missing = without(complete, key);
        const std::string expected = json::write(missing, bridge);
        platform::testing::expectJsonEquals(json::encode(json::fromValue<T>(missing, bridge), bridge),
                                            expected);
        platform::testing::expectJsonEquals(
            json::encode(json::fromValue<T>(with(complete, key, json::Value()), bridge), bridge), expected);
    }
}

// Decoding `text` fails; when `description` is given it is the error's debug description.
template <typename T> void expectDecodeFails(std::string_view text, std::string_view description = {}) {
    SCOPED_TRACE(std::string(text));
    try {
        json::decode<T>(text, json::CoderOptions::bridge());
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        if (!description.empty()) {
            EXPECT_EQ(error.debugDescription(), description);
        }
    }
}

} // namespace tovik::bridge::testing
