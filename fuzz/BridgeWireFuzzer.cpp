// Bridge wire records decoded from outside text. A decode may only fail with a DecodingError;
// a record that decodes must survive the wire unchanged: its canonical bytes after one more
// trip through the bridge form equal its canonical bytes now.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFocusedElementRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeForegroundModifierClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshake.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"

namespace {

namespace json = platform::json;
using namespace tovik::bridge;

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

template <typename T>
void check(const json::Value& parsed, std::string_view name) {
    std::string canonical;
    std::string wire;
    try {
        const T value = json::fromValue<T>(parsed, json::CoderOptions::bridge());
        canonical = json::encode(value, json::CoderOptions::canonical());
        wire = json::encode(value, json::CoderOptions::bridge());
    } catch (const json::DecodingError&) {
        return;
    } catch (const json::EncodingError& error) {
        fail(name, std::string("a decoded value does not encode: ") + error.what());
    }
    const T again = json::decode<T>(wire, json::CoderOptions::bridge());
    if (json::encode(again, json::CoderOptions::canonical()) != canonical) fail(name, canonical);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value parsed;
    try {
        parsed = json::parse(text);
    } catch (const json::DecodingError&) {
        return 0;
    }
    check<TovikBridgeProtocolVersion>(parsed, "TovikBridgeProtocolVersion");
    check<TovikBridgeHandshake>(parsed, "TovikBridgeHandshake");
    check<TovikBridgeHandshakeResponse>(parsed, "TovikBridgeHandshakeResponse");
    check<TovikBridgeErrorEnvelope>(parsed, "TovikBridgeErrorEnvelope");
    check<TovikBridgeClickRequest>(parsed, "TovikBridgeClickRequest");
    check<TovikBridgeTargetedClickRequest>(parsed, "TovikBridgeTargetedClickRequest");
    check<TovikBridgeForegroundModifierClickRequest>(parsed, "TovikBridgeForegroundModifierClickRequest");
    check<TovikBridgeFocusedElementRequest>(parsed, "TovikBridgeFocusedElementRequest");
    return 0;
}
