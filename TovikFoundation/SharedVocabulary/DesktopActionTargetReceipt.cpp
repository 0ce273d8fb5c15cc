/*
 * Writes a desktop action target receipt to JSON and reads it back. Encoding states whatever the
 * struct holds, while decoding checks the fields against each other and reports a receipt that
 * cannot name a real process or window. Both directions share the key constants, so a key changed
 * here changes for writer and reader together.
 */
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik {

namespace {
constexpr std::string_view kPid = "pid";
constexpr std::string_view kProcessStartIdentity = "process_start_identity";
constexpr std::string_view kProcessStartIdentityDecimal = "process_start_identity_decimal";
constexpr std::string_view kWindowID = "window_id";
} // namespace

void DesktopActionTargetReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kPid, processIdentifier);
    object.encode(kProcessStartIdentity, processStartIdentity);
    // Readers whose JSON numbers are doubles lose precision above 2^53; the text keeps every digit.
    object.encode(kProcessStartIdentityDecimal, std::to_string(processStartIdentity));
    object.encodeIfPresent(kWindowID, windowID);
}

DesktopActionTargetReceipt DesktopActionTargetReceipt::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    DesktopActionTargetReceipt receipt{
        object.decode<std::int32_t>(kPid),
        object.decode<std::uint64_t>(kProcessStartIdentity),
        std::nullopt,
    };
    // The text is optional, so a receipt carrying only the number still decodes. When present it
    // must match the number's own spelling exactly: for 42, "42" passes and "042" does not.
    const auto decimal = object.decodeIfPresent<std::string>(kProcessStartIdentityDecimal);
    receipt.windowID = object.decodeIfPresent<std::int64_t>(kWindowID);

    const bool consistent = receipt.processIdentifier >= 1 && receipt.processStartIdentity != 0 &&
                            (!decimal || *decimal == std::to_string(receipt.processStartIdentity)) &&
                            (!receipt.windowID || *receipt.windowID >= 1);
    if (!consistent) {
        object.corrupted(kProcessStartIdentityDecimal, "Desktop action target receipt fields are inconsistent");
    }
    return receipt;
}

} // namespace tovik
