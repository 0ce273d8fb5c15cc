#include "TovikAutomationKit/AutomationVocabulary/DialogForegroundFocusPolicy.hpp"

#include <cmath>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

void DialogForegroundFocusPolicy::validate(std::string_view operation) const {
    if (!std::isfinite(timeout) || timeout <= 0)
        throw TovikError::invalidInput(std::string(operation) + " focus timeout must be greater than zero");
    if (retryCount < 1)
        throw TovikError::invalidInput(std::string(operation) +
                                       " focus retry count must be greater than zero");
}

void DialogForegroundFocusPolicy::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("autoFocus", autoFocus);
    object.encode("timeout", timeout);
    object.encode("retryCount", retryCount);
    object.encode("switchSpace", switchSpace);
    object.encode("bringToCurrentSpace", bringToCurrentSpace);
}

DialogForegroundFocusPolicy DialogForegroundFocusPolicy::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DialogForegroundFocusPolicy{object.decode<bool>("autoFocus"), object.decode<double>("timeout"),
                                       object.decode<std::int64_t>("retryCount"),
                                       object.decode<bool>("switchSpace"),
                                       object.decode<bool>("bringToCurrentSpace")};
}

} // namespace tovik::automation
