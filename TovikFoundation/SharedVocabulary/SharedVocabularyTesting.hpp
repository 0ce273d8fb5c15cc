#pragma once

// Helpers for the shared vocabulary's tests: decoding errors as assertions, and JSON objects
// edited member by member so each case states only what it changes.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"

namespace tovik::testing {

// Decodes `json` as T with the plain coder; the decoding error it raised, or nothing.
template <typename T>
std::optional<platform::json::DecodingError> decodingError(std::string_view json) {
    try {
        (void)platform::json::decode<T>(json, platform::json::CoderOptions::plain());
    } catch (const platform::json::DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

// Where an error points: the coding path's text, followed by the missing key for keyNotFound.
inline std::string errorLocation(const platform::json::DecodingError& error) {
    std::string location = platform::json::codingPathText(error.codingPath());
    if (error.key()) location += (location.empty() ? "" : ".") + error.key()->stringValue;
    return location;
}

// Decoding `json` as T fails as data corrupted at `location` with exactly `description`.
template <typename T>
::testing::AssertionResult failsAsCorrupted(std::string_view json, std::string_view location,
                                            std::string_view description) {
    const auto error = decodingError<T>(json);
    if (!error) return ::testing::AssertionFailure() << "decoded without error: " << json;
    if (error->kind() != platform::json::DecodingError::Kind::dataCorrupted || errorLocation(*error) != location ||
        error->debugDescription() != description) {
        return ::testing::AssertionFailure() << "got " << platform::rawValue(error->kind()) << " at \""
                                             << errorLocation(*error) << "\": " << error->debugDescription();
    }
    return ::testing::AssertionSuccess();
}

// Decoding `json` as T fails with an error of `kind` at `location` (the reader's own errors,
// whose wording is not fixed).
template <typename T>
::testing::AssertionResult failsWith(std::string_view json, platform::json::DecodingError::Kind kind,
                                     std::string_view location) {
    const auto error = decodingError<T>(json);
    if (!error) return ::testing::AssertionFailure() << "decoded without error: " << json;
    if (error->kind() != kind || errorLocation(*error) != location) {
        return ::testing::AssertionFailure() << "got " << platform::rawValue(error->kind()) << " at \""
                                             << errorLocation(*error) << "\": " << error->debugDescription();
    }
    return ::testing::AssertionSuccess();
}

template <typename T>
std::string plainJson(const T& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

template <typename T>
T fromPlainJson(std::string_view json) {
    return platform::json::decode<T>(json, platform::json::CoderOptions::plain());
}

// An edit of one member of a JSON object: set to a value, or removed.
struct MemberEdit {
    std::string key;
    std::optional<platform::json::Value> value; // nothing removes the member

    static MemberEdit set(std::string key, platform::json::Value value) { return {std::move(key), std::move(value)}; }
    static MemberEdit remove(std::string key) { return {std::move(key), std::nullopt}; }
};

// The JSON text of `objectJson` with the edits applied in order.
inline std::string editedJson(std::string_view objectJson, std::initializer_list<MemberEdit> edits) {
    platform::json::Value value = platform::json::parse(objectJson);
    for (const MemberEdit& edit : edits) {
        if (edit.value) {
            value.set(edit.key, *edit.value);
        } else {
            platform::json::Value::Object kept;
            for (const auto& member : *value.asObject()) {
                if (member.key != edit.key) kept.push_back(member);
            }
            value = platform::json::Value(std::move(kept));
        }
    }
    return platform::json::write(value, platform::json::CoderOptions::plain());
}

} // namespace tovik::testing
