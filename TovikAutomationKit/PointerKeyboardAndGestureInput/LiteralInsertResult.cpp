#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// Decoding applies no defaults: every key without an optional value must be present.

void LiteralInsertReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("pid", pid_);
    object.encode("window_id", window_id_);
    object.encode("process_start_identity_decimal", process_start_identity_decimal_);
}

LiteralInsertReceipt LiteralInsertReceipt::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return LiteralInsertReceipt(object.decode<std::int32_t>("pid"), object.decode<std::int64_t>("window_id"),
                                object.decode<std::string>("process_start_identity_decimal"));
}

void LiteralInsertError::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("code", code_);
    object.encode("message", message_);
    object.encodeIfPresent("hint", hint);
    object.encodeIfPresent("cause", cause);
}

LiteralInsertError LiteralInsertError::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return LiteralInsertError(object.decode<std::string>("code"), object.decode<std::string>("message"),
                              object.decodeIfPresent<std::string>("hint"),
                              object.decodeIfPresent<std::string>("cause"));
}

void LiteralInsertResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("outcome", outcome);
    object.encodeIfPresent("native_outcome", native_outcome);
    object.encodeIfPresent("target_receipt", target_receipt_);
    object.encode("clipboard_changed", clipboard_changed);
    object.encode("clipboard_cleanup", clipboard_cleanup);
    object.encode("clipboard_ownership", clipboard_ownership);
    object.encode("consumption", consumption);
    object.encode("requires_fresh_observation", requires_fresh_observation);
    object.encodeIfPresent("error", error);
}

LiteralInsertResult LiteralInsertResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto outcome = object.decode<std::string>("outcome");
    auto nativeOutcome = object.decodeIfPresent<DesktopActionOutcome>("native_outcome");
    auto targetReceipt = object.decodeIfPresent<LiteralInsertReceipt>("target_receipt");
    const bool clipboardChanged = object.decode<bool>("clipboard_changed");
    auto clipboardCleanup = object.decode<std::string>("clipboard_cleanup");
    auto clipboardOwnership = object.decode<std::string>("clipboard_ownership");
    auto consumption = object.decode<std::string>("consumption");
    const bool requiresFreshObservation = object.decode<bool>("requires_fresh_observation");
    return LiteralInsertResult(std::move(outcome), std::move(nativeOutcome), std::move(targetReceipt),
                               clipboardChanged, std::move(clipboardCleanup), std::move(clipboardOwnership),
                               std::move(consumption), requiresFreshObservation,
                               object.decodeIfPresent<LiteralInsertError>("error"));
}

} // namespace tovik::automation
