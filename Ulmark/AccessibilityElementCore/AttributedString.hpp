#pragma once

#include <string>

namespace ulmark {

// A styled text as the accessibility services hand it out. The platform layer keeps only the
// characters, so that is all this carries.
struct AttributedString {
    std::string string;
    friend bool operator==(const AttributedString&, const AttributedString&) = default;
};

} // namespace ulmark
