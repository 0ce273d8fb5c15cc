#include "TovikAutomationKit/DialogLocation/DialogDiscoveryInventory.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DialogDiscoveryInventory::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("dialogs", dialogs);
    object.encode("isComplete", isComplete);
    object.encode("issues", issues);
}

DialogDiscoveryInventory DialogDiscoveryInventory::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DialogDiscoveryInventory{object.decode<std::vector<DiscoveredDialog>>("dialogs"),
                                    object.decode<bool>("isComplete"),
                                    object.decode<std::vector<std::string>>("issues")};
}

} // namespace tovik::automation
