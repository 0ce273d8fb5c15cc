#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/CodingKey.hpp"

namespace platform::json {

// A value could not be decoded. Carries what the platform's decoding error carries: the kind,
// the coding path of the failure, a debug description and, when one caused it, the text of an
// underlying error. Its localized description is the platform's ("The data couldn’t be read
// because it is missing." / "… isn’t in the correct format.").
class DecodingError : public Error {
public:
#define PLATFORM_JSON_DECODING_ERROR_KINDS(X)                                                                \
    X(typeMismatch, "typeMismatch") X(valueNotFound, "valueNotFound") X(keyNotFound, "keyNotFound")          \
        X(dataCorrupted, "dataCorrupted")
    PLATFORM_NESTED_ENUM(Kind, PLATFORM_JSON_DECODING_ERROR_KINDS)
#undef PLATFORM_JSON_DECODING_ERROR_KINDS

    // A value of another JSON kind than `expectedType` needs, or a type-level rule broken
    // (a tagged union with no case key).
    static DecodingError typeMismatch(std::string expectedType, CodingPath path, std::string debugDescription);
    // A null where `expectedType` needs a value, or an array read past its end.
    static DecodingError valueNotFound(std::string expectedType, CodingPath path, std::string debugDescription);
    // `key` is missing from the object at `path`; the description is the platform's
    // "No value associated with key CodingKeys(stringValue: \"k\", intValue: nil) (\"k\").".
    static DecodingError keyNotFound(CodingKey key, CodingPath path);
    // The value is of the right kind but its content is not acceptable.
    static DecodingError dataCorrupted(CodingPath path, std::string debugDescription,
                                       std::optional<std::string> underlyingError = std::nullopt);
    // The value names none of an enumeration's cases, whose raw values are `acceptedValues`, in
    // their declaration order: whoever reports it can say what the value may be.
    static DecodingError unacceptedValue(CodingPath path, std::string debugDescription,
                                         std::vector<std::string> acceptedValues);
    // The object at `path` without its last key holds that key, which is none of its members
    // (data corrupted, "Unknown key \"k\"."). `acceptedKeys` are the members it takes, in their
    // order, and `keysTakenBy` names what takes them ("a key action") when the object's kind is
    // more than its place: whoever reports it can name the member and what may stand there.
    static DecodingError unknownKey(CodingPath path, std::vector<std::string> acceptedKeys,
                                    std::optional<std::string> keysTakenBy = std::nullopt);

    // The same error, told with what the value must be in the words of the record that reads it
    // (`requirement`, "a whole number from 1 to 20"), where the decoder's own words name only its
    // type ("does not fit in Int").
    DecodingError requiring(std::string requirement) const;

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return path_; }
    const std::string& debugDescription() const { return debugDescription_; }
    // The type named by a type mismatch or a value not found.
    const std::optional<std::string>& expectedType() const { return expectedType_; }
    // The missing key of a key-not-found error.
    const std::optional<CodingKey>& key() const { return key_; }
    const std::optional<std::string>& underlyingError() const { return underlyingError_; }
    // The raw values an enumeration's value may take, when the value named none of them.
    const std::optional<std::vector<std::string>>& acceptedValues() const { return acceptedValues_; }
    // The members an object takes, when it held one of no such name (unknownKey).
    const std::optional<std::vector<std::string>>& acceptedKeys() const { return acceptedKeys_; }
    const std::optional<std::string>& keysTakenBy() const { return keysTakenBy_; }
    // What the value must be, in the reading record's words (`requiring`).
    const std::optional<std::string>& requirement() const { return requirement_; }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return std::string(NSCocoaErrorDomain); }
    // 4865 (value not found) for missing keys and values, 4864 (corrupt) otherwise.
    std::int64_t code() const override;
    UserInfo userInfo() const override;
    // The full textual form: kind, expected type or key, path and debug description, e.g.
    // keyNotFound(CodingKeys(stringValue: "name", intValue: nil), Context(codingPath: ["a"],
    // debugDescription: "No value associated with key …", underlyingError: nil))
    std::string description() const override;

private:
    DecodingError(Kind kind, CodingPath path, std::string debugDescription);

    Kind kind_;
    CodingPath path_;
    std::string debugDescription_;
    std::optional<std::string> expectedType_;
    std::optional<CodingKey> key_;
    std::optional<std::string> underlyingError_;
    std::optional<std::vector<std::string>> acceptedValues_;
    std::optional<std::vector<std::string>> acceptedKeys_;
    std::optional<std::string> keysTakenBy_;
    std::optional<std::string> requirement_;
};

} // namespace platform::json
