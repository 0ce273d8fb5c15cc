/*
 * Codes a window's identity as a JSON object in which all four keys are written and required, so
 * an empty title is still written.
 */
#include "TovikAutomationKit/AutomationVocabulary/WindowIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void WindowIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("windowID", windowID);
    object.encode("title", title);
    object.encode("bounds", bounds);
    object.encode("index", index);
}

WindowIdentity WindowIdentity::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Braces fill the fields in declaration order; windowID and index share a type, so swapping
    // them would compile.
    return WindowIdentity{object.decode<std::int64_t>("windowID"), object.decode<std::string>("title"),
                          object.decode<platform::Rect>("bounds"), object.decode<std::int64_t>("index")};
}

} // namespace tovik::automation
