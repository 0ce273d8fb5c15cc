/*
 * Joins the steps of a coding path into one line of text, in one form for error reports and
 * another for document authors.
 */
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

std::string memberPathText(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            text += "[" + std::to_string(*key.intValue) + "]";
            continue;
        }
        // A member after an index still gets its dot, as in `[1].frame`.
        if (!text.empty())
            text += '.';
        text += key.stringValue;
    }
    return text;
}

} // namespace platform::json
