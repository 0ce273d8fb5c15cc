#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

TovikBridgeBrowserInfo::TovikBridgeBrowserInfo(std::string name, std::string bundleIdentifier,
                                               std::int32_t processIdentifier,
                                               std::optional<std::uint64_t> processStartIdentity,
                                               std::optional<std::string> version, std::string channel)
    : name_(std::move(name)), bundleIdentifier_(std::move(bundleIdentifier)),
      processIdentifier_(processIdentifier), processStartIdentity_(processStartIdentity),
      processStartIdentityDecimal_(processStartIdentity ? std::optional(std::to_string(*processStartIdentity))
                                                        : std::nullopt),
      version_(std::move(version)), channel_(std::move(channel)) {}

void TovikBridgeBrowserInfo::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("name", name_);
    object.encode("bundleIdentifier", bundleIdentifier_);
    object.encode("processIdentifier", processIdentifier_);
    object.encodeIfPresent("processStartIdentity", processStartIdentity_);
    object.encodeIfPresent("processStartIdentityDecimal", processStartIdentityDecimal_);
    object.encodeIfPresent("version", version_);
    object.encode("channel", channel_);
}

TovikBridgeBrowserInfo TovikBridgeBrowserInfo::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeBrowserInfo info;
    info.name_ = object.decode<std::string>("name");
    info.bundleIdentifier_ = object.decode<std::string>("bundleIdentifier");
    info.processIdentifier_ = object.decode<std::int32_t>("processIdentifier");
    info.processStartIdentity_ = object.decodeIfPresent<std::uint64_t>("processStartIdentity");
    info.processStartIdentityDecimal_ = object.decodeIfPresent<std::string>("processStartIdentityDecimal");
    info.version_ = object.decodeIfPresent<std::string>("version");
    info.channel_ = object.decode<std::string>("channel");
    return info;
}

const platform::UUID& TovikBridgeBrowserStatus::zeroProviderSessionEpoch() {
    static const platform::UUID zero{};
    return zero;
}

bool TovikBridgeBrowserStatus::isCanonicalScopedSessionStatus() const {
    if (!observation)
        return false;
    if (toolCount < 0)
        return false;
    if (connectionReceipt.has_value() != providerSessionEpoch.has_value())
        return false;
    if (providerSessionEpoch && *providerSessionEpoch == zeroProviderSessionEpoch())
        return false;
    if (connectionReceipt && !connectionReceipt->isCanonicalExecutionTarget())
        return false;
    switch (*observation) {
    case TovikBridgeBrowserStatusObservation::confirmed:
        return isConnected ? connectionReceipt.has_value() : toolCount == 0 && !connectionReceipt;
    case TovikBridgeBrowserStatusObservation::indeterminate:
        return !isConnected && toolCount == 0;
    }
    return false;
}

void TovikBridgeBrowserStatus::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("isConnected", isConnected);
    object.encode("toolCount", toolCount);
    object.encode("detectedBrowsers", detectedBrowsers);
    object.encodeIfPresent("connectionReceipt", connectionReceipt);
    object.encodeIfPresent("error", error);
    object.encodeIfPresent("providerSessionEpoch", providerSessionEpoch);
    object.encodeIfPresent("observation", observation);
}

TovikBridgeBrowserStatus TovikBridgeBrowserStatus::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeBrowserStatus status;
    status.isConnected = object.decode<bool>("isConnected");
    status.toolCount = object.decode<std::int64_t>("toolCount");
    status.detectedBrowsers = object.decode<std::vector<TovikBridgeBrowserInfo>>("detectedBrowsers");
    status.connectionReceipt =
        object.decodeIfPresent<TovikBridgeBrowserConnectionReceipt>("connectionReceipt");
    status.error = object.decodeIfPresent<std::string>("error");
    status.providerSessionEpoch = object.decodeIfPresent<platform::UUID>("providerSessionEpoch");
    status.observation = object.decodeIfPresent<TovikBridgeBrowserStatusObservation>("observation");
    return status;
}

} // namespace tovik::bridge
