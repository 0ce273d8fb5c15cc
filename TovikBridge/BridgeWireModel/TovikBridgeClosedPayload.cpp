#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

#include <vector>

namespace tovik::bridge::TovikBridgeClosedPayload {

void requireExactKeys(const std::set<std::string, std::less<>>& keys, const platform::json::Decoder& decoder,
                      std::string_view description) {
    const std::vector<std::string> present = decoder.object().allKeys();
    const std::set<std::string, std::less<>> presentSet(present.begin(), present.end());
    if (presentSet == keys)
        return;
    decoder.corrupted(std::string(description) + " keys are not closed");
}

} // namespace tovik::bridge::TovikBridgeClosedPayload
