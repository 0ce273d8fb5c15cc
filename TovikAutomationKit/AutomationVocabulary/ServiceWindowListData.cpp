/*
 * Codes a window listing under two keys: "windows" is required, though its list may be empty, and
 * "targetApplication" is left out when absent. Elements use the coding of their own types.
 */
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowListData.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ServiceWindowListData::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("windows", windows);
    object.encodeIfPresent("targetApplication", targetApplication);
}

ServiceWindowListData ServiceWindowListData::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ServiceWindowListData{object.decode<std::vector<ServiceWindowInfo>>("windows"),
                                 object.decodeIfPresent<ServiceApplicationInfo>("targetApplication")};
}

} // namespace tovik::automation
