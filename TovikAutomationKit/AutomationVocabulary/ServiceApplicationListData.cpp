/*
 * Codes an application listing as a JSON object with one required key, "applications", whose
 * elements go through ServiceApplicationInfo's own encode and decode.
 */
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationListData.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ServiceApplicationListData::encode(platform::json::Encoder& encoder) const {
    encoder.object().encode("applications", applications);
}

ServiceApplicationListData ServiceApplicationListData::decode(const platform::json::Decoder& decoder) {
    return ServiceApplicationListData{
        decoder.object().decode<std::vector<ServiceApplicationInfo>>("applications")};
}

} // namespace tovik::automation
