#include "Platform/Core/Json/CodingKey.hpp"

namespace platform::json {

std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (!text.empty()) text += '.';
        text += key.stringValue;
    }
    return text;
}

} // namespace platform::json
