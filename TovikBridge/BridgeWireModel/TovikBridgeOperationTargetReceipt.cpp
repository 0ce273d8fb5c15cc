#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetReceipt.hpp"

#include <cmath>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

namespace {

constexpr std::int64_t largestWindowID = 4294967295;

void encodeProcess(platform::json::ObjectWriter& object, std::int32_t processIdentifier,
                   std::uint64_t processStartIdentity) {
    object.encode("processIdentifier", processIdentifier);
    object.encode("processStartIdentity", std::to_string(processStartIdentity));
}

automation::ApplicationProcessIdentity decodeProcess(const platform::json::ObjectReader& object) {
    const auto processIdentifier = object.decode<std::int32_t>("processIdentifier");
    const auto startText = object.decode<std::string>("processStartIdentity");
    const std::optional<std::uint64_t> start = TovikBridgeOperationReceiptCoding::uint64(startText);
    if (processIdentifier < 1 || !start) {
        object.corrupted("processStartIdentity", "Bridge operation target process identity is invalid");
    }
    return automation::ApplicationProcessIdentity{processIdentifier, *start};
}

bool hasArea(const platform::Rect& bounds) {
    // Measured as the standardised rectangle would be; a NaN size compares false.
    return std::abs(bounds.size.width) > 0 && std::abs(bounds.size.height) > 0;
}

} // namespace

void TovikBridgeOperationTargetReceipt::encode(platform::json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Process& value) {
            auto object = encoder.object();
            object.encode("kind", Kind::process);
            encodeProcess(object, value.identity.processIdentifier, value.identity.processStartIdentity);
        },
        [&](const Window& value) {
            if (!value.identity.capturedBounds) {
                encoder.invalidValue("TovikBridgeOperationTargetReceipt",
                                     "Exact Bridge operation target requires capture-time bounds");
            }
            auto object = encoder.object();
            object.encode("kind", Kind::window);
            encodeProcess(object, value.identity.ownerProcessIdentifier, value.identity.ownerProcessStartIdentity);
            object.encode("windowID", value.identity.windowID);
            object.encode("capturedBounds", *value.identity.capturedBounds);
            object.encodeIfPresent("isMinimized", value.identity.isMinimized);
        },
        [&](const Browser& value) {
            if (!value.receipt.isCanonicalExternalTarget()) {
                encoder.invalidValue("TovikBridgeOperationTargetReceipt",
                                     "Bridge browser target receipt is incomplete or inconsistent");
            }
            auto object = encoder.object();
            object.encode("kind", Kind::browser);
            object.encode("browserConnectionReceipt", value.receipt);
        },
        [&](const Global&) {
            auto object = encoder.object();
            object.encode("kind", Kind::global);
        },
    });
}

TovikBridgeOperationTargetReceipt TovikBridgeOperationTargetReceipt::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    switch (object.decode<Kind>("kind")) {
    case Kind::global:
        return global();
    case Kind::process:
        return process(decodeProcess(object));
    case Kind::window: {
        const automation::ApplicationProcessIdentity owner = decodeProcess(object);
        const auto windowID = object.decode<std::int64_t>("windowID");
        const auto capturedBounds = object.decode<platform::Rect>("capturedBounds");
        const auto isMinimized = object.decodeIfPresent<bool>("isMinimized");
        if (windowID < 1 || windowID > largestWindowID || !hasArea(capturedBounds)) {
            object.corrupted("windowID", "Bridge operation window target fields are invalid");
        }
        return window(automation::WindowMutationIdentity{windowID, owner.processIdentifier,
                                                         owner.processStartIdentity, capturedBounds, isMinimized});
    }
    case Kind::browser:
        break;
    }
    auto receipt = object.decode<TovikBridgeBrowserConnectionReceipt>("browserConnectionReceipt");
    if (!receipt.isCanonicalExternalTarget()) {
        object.corrupted("browserConnectionReceipt", "Bridge browser target receipt is incomplete or inconsistent");
    }
    return browser(std::move(receipt));
}

} // namespace tovik::bridge
