#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"

#include <string_view>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ExactWindowHeldPointerOwner::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identifier", identifier);
    object.encode("secret", secret);
}

ExactWindowHeldPointerOwner ExactWindowHeldPointerOwner::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ExactWindowHeldPointerOwner{object.decode<platform::UUID>("identifier"),
                                       object.decode<platform::UUID>("secret")};
}

} // namespace tovik::automation

std::size_t std::hash<tovik::automation::ExactWindowHeldPointerOwner>::operator()(
    const tovik::automation::ExactWindowHeldPointerOwner& owner) const noexcept {
    char bytes[32];
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<char>(owner.identifier.bytes()[i]);
        bytes[16 + i] = static_cast<char>(owner.secret.bytes()[i]);
    }
    return std::hash<std::string_view>{}(std::string_view(bytes, sizeof bytes));
}
