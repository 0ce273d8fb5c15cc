/*
 * Builds the errors that report a failed decode and turns them into text, codes and user info. The
 * static factories go through the one private constructor, which sets the kind, the path and the
 * debug description, and then fill in the optional fields their case needs. An unknown key and an
 * unaccepted value share their kind with other corrupted data, so only those fields tell them
 * apart. The requirement and the accepted names are carried for callers and do not appear in the
 * texts put together here.
 */
#include "Platform/Core/Json/DecodingError.hpp"

#include <utility>

namespace platform::json {

namespace {

// Escapes quotes and backslashes so that the end of the text stays clear: a"b comes out as "a\"b".
// Other characters, line breaks included, pass through unchanged.
std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

std::string codingKeyDescription(const CodingKey& key) {
    return "CodingKeys(stringValue: " + quoted(key.stringValue) +
           ", intValue: " + (key.intValue ? std::to_string(*key.intValue) : std::string("nil")) + ")";
}

// Lists the string form of each key, outermost first; an empty path gives [].
std::string pathList(const CodingPath& path) {
    std::string text = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(path[i].stringValue);
    }
    return text + "]";
}

} // namespace

DecodingError::DecodingError(Kind kind, CodingPath path, std::string debugDescription)
    : kind_(kind), path_(std::move(path)), debugDescription_(std::move(debugDescription)) {}

DecodingError DecodingError::typeMismatch(std::string expectedType, CodingPath path, std::string debugDescription) {
    DecodingError error(Kind::typeMismatch, std::move(path), std::move(debugDescription));
    error.expectedType_ = std::move(expectedType);
    return error;
}

DecodingError DecodingError::valueNotFound(std::string expectedType, CodingPath path, std::string debugDescription) {
    DecodingError error(Kind::valueNotFound, std::move(path), std::move(debugDescription));
    error.expectedType_ = std::move(expectedType);
    return error;
}

DecodingError DecodingError::keyNotFound(CodingKey key, CodingPath path) {
    // The text is built while the key is still whole, since the key itself is moved into the error
    // further down.
    const std::string keyText = codingKeyDescription(key);
    DecodingError error(Kind::keyNotFound, std::move(path),
                        "No value associated with key " + keyText + " (" + quoted(key.stringValue) + ").");
    error.key_ = std::move(key);
    return error;
}

DecodingError DecodingError::dataCorrupted(CodingPath path, std::string debugDescription,
                                           std::optional<std::string> underlyingError) {
    DecodingError error(Kind::dataCorrupted, std::move(path), std::move(debugDescription));
    error.underlyingError_ = std::move(underlyingError);
    return error;
}

DecodingError DecodingError::unacceptedValue(CodingPath path, std::string debugDescription,
                                             std::vector<std::string> acceptedValues) {
    DecodingError error(Kind::dataCorrupted, std::move(path), std::move(debugDescription));
    error.acceptedValues_ = std::move(acceptedValues);
    return error;
}

DecodingError DecodingError::unknownKey(CodingPath path, std::vector<std::string> acceptedKeys,
                                        std::optional<std::string> keysTakenBy) {
    // The refused name is copied out before the path is moved into the error. A path of outer,
    // then w, gives the message Unknown key "w". and an empty path gives an empty name.
    const std::string key = path.empty() ? std::string() : path.back().stringValue;
    DecodingError error(Kind::dataCorrupted, std::move(path), "Unknown key \"" + key + "\".");
    error.acceptedKeys_ = std::move(acceptedKeys);
    error.keysTakenBy_ = std::move(keysTakenBy);
    return error;
}

DecodingError DecodingError::requiring(std::string requirement) const {
    // Works on a copy, so the original error keeps whatever requirement it had.
    DecodingError error = *this;
    error.requirement_ = std::move(requirement);
    return error;
}

std::optional<std::string> DecodingError::errorDescription() const {
    switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return "The data couldn’t be read because it is missing.";
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        return "The data couldn’t be read because it isn’t in the correct format.";
    }
    // Reached only if the kind is none of the four above; with no default label, a compiler can
    // warn about a kind added later.
    return std::nullopt;
}

std::int64_t DecodingError::code() const {
    switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return 4865;
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        return 4864;
    }
    return 4864;
}

UserInfo DecodingError::userInfo() const {
    UserInfo info;
    info["NSDebugDescription"] = debugDescription_;
    info["NSCodingPath"] = codingPathText(path_);
    if (underlyingError_) info["NSUnderlyingError"] = *underlyingError_;
    return info;
}

std::string DecodingError::description() const {
    std::string subject;
    switch (kind_) {
    case Kind::typeMismatch:
    case Kind::valueNotFound:
        subject = expectedType_.value_or("Any");
        break;
    case Kind::keyNotFound:
        subject = key_ ? codingKeyDescription(*key_) : std::string("nil");
        break;
    case Kind::dataCorrupted:
        break;
    }
    std::string text = std::string(rawValue(kind_)) + "(";
    // Corrupted data has no subject, so its text goes straight from the kind to the context, as in
    // dataCorrupted(Context(codingPath: and so on.
    if (!subject.empty()) text += subject + ", ";
    text += "Context(codingPath: " + pathList(path_) + ", debugDescription: " + quoted(debugDescription_) +
            ", underlyingError: " + (underlyingError_ ? quoted(*underlyingError_) : std::string("nil")) + "))";
    return text;
}

} // namespace platform::json
