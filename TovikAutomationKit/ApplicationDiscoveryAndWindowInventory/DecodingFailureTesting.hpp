#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation::testing {

// The error a decode of `text` fails with; records a test failure when it decodes.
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

// The last key of the error's path, or the missing key.
inline std::string failingKey(const platform::json::DecodingError& error) {
    if (error.kind() == platform::json::DecodingError::Kind::keyNotFound && error.key()) return error.key()->stringValue;
    return error.codingPath().empty() ? std::string() : error.codingPath().back().stringValue;
}

// One row of a table of refused texts: the error's kind, the failing key and, when given, the
// exact description.
struct RefusedText {
    std::string text;
    platform::json::DecodingError::Kind kind;
    std::string key;
    std::optional<std::string> description = std::nullopt;
};

template <typename T>
void expectRefused(const RefusedText& row) {
    SCOPED_TRACE(row.text);
    const platform::json::DecodingError error = decodingFailure<T>(row.text);
    EXPECT_EQ(error.kind(), row.kind);
    EXPECT_EQ(failingKey(error), row.key);
    if (row.description) {
        EXPECT_EQ(error.debugDescription(), *row.description);
    }
}

} // namespace tovik::automation::testing
