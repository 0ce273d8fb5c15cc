/*
 * Keeps a refused value's description, its path and the reason, and turns them into the texts and
 * user info of an encoding error.
 */
#include "Platform/Core/Json/EncodingError.hpp"

#include <utility>

namespace platform::json {

EncodingError::EncodingError(std::string valueDescription, CodingPath path, std::string debugDescription)
    : valueDescription_(std::move(valueDescription)), path_(std::move(path)),
      debugDescription_(std::move(debugDescription)) {}

std::optional<std::string> EncodingError::errorDescription() const {
    return "The data couldn’t be written because it isn’t in the correct format.";
}

UserInfo EncodingError::userInfo() const {
    return {{"NSDebugDescription", debugDescription_}, {"NSCodingPath", codingPathText(path_)}};
}

std::string EncodingError::description() const {
    // Keys are quoted and joined by commas, so a path of a, then b, reads ["a", "b"]; an empty
    // path, for a failure at the top, reads [].
    std::string path = "[";
    for (std::size_t i = 0; i < path_.size(); ++i) {
        if (i > 0) path += ", ";
        path += "\"" + path_[i].stringValue + "\"";
    }
    path += "]";
    return "invalidValue(" + valueDescription_ + ", Context(codingPath: " + path + ", debugDescription: \"" +
           debugDescription_ + "\", underlyingError: nil))";
}

} // namespace platform::json
