#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTermination.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ExactWindowHeldPointerTermination::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("receipt", receipt);
    object.encode("reason", reason);
    object.encode("cleanupOutcome", cleanupOutcome);
    object.encode("lifecycleDispatchedUnitCount", lifecycleDispatchedUnitCount);
}

ExactWindowHeldPointerTermination
ExactWindowHeldPointerTermination::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ExactWindowHeldPointerTermination{object.decode<ExactWindowHeldPointerReceipt>("receipt"),
                                             object.decode<ExactWindowHeldPointerTerminalReason>("reason"),
                                             object.decode<tovik::DesktopActionOutcome>("cleanupOutcome"),
                                             object.decode<std::int64_t>("lifecycleDispatchedUnitCount")};
}

} // namespace tovik::automation
