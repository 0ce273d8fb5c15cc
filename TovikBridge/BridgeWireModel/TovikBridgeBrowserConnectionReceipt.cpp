/*
 * Holds what is known about a browser connection and judges whether it forms an acceptable target.
 * Two building blocks, the process identity and the DevTools identity, combine into three forms: a
 * local process with an endpoint, an endpoint alone, and a local process alone. A receipt is built
 * from values or decoded from JSON without being checked; the predicates do the judging when
 * asked. `matchesConnectRequest` uses the same blocks to compare a receipt with the request it
 * answers.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserChannelRequest.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserLoopbackEndpoint.hpp"
#include "TovikFoundation/SharedVocabulary/ChromeChannelIdentity.hpp"

namespace tovik::bridge {

namespace json = platform::json;

namespace {

// Emptiness is judged on the trimmed text only; the untrimmed text is what the endpoint checks
// read, so " abc" is not empty yet still fails the WebSocket match.
bool isBlankConnectionText(const std::optional<std::string>& text) {
    // An absent text counts as blank, and testing that first keeps the dereference valid.
    return !text || platform::text::trimmingWhitespacesAndNewlines(*text).empty();
}

// Gives nothing both for an absent channel and for an unrecognised one. A caller that treats the
// two differently, as `hasExternalForm` does, must test the field itself.
std::optional<ChromeChannelIdentity> canonicalConnectionChannel(const std::optional<std::string>& channel) {
    if (!channel)
        return std::nullopt;
    return platform::fromRawValue<ChromeChannelIdentity>(std::string_view(*channel));
}

} // namespace

TovikBridgeBrowserConnectionReceipt::TovikBridgeBrowserConnectionReceipt(
    std::optional<std::string> channel, std::optional<std::int32_t> processIdentifier,
    std::optional<std::uint64_t> processStartIdentity, std::optional<std::string> bundleIdentifier,
    std::optional<std::string> browserURL, std::optional<std::string> webSocketDebuggerURL,
    std::optional<std::string> devToolsBrowserID, std::optional<std::string> browserVersion,
    std::optional<std::string> protocolVersion)
    : channel_(std::move(channel)), processIdentifier_(processIdentifier),
      processStartIdentity_(processStartIdentity),
      processStartIdentityDecimal_(processStartIdentity ? std::optional(std::to_string(*processStartIdentity))
                                                        : std::nullopt),
      bundleIdentifier_(std::move(bundleIdentifier)), browserURL_(std::move(browserURL)),
      webSocketDebuggerURL_(std::move(webSocketDebuggerURL)),
      devToolsBrowserID_(std::move(devToolsBrowserID)), browserVersion_(std::move(browserVersion)),
      protocolVersion_(std::move(protocolVersion)) {}

bool TovikBridgeBrowserConnectionReceipt::hasCanonicalDevToolsIdentity() const {
    if (!browserURL_)
        return false;
    // Besides rejecting blank fields, this makes the dereferences in the endpoint match below
    // valid.
    if (isBlankConnectionText(webSocketDebuggerURL_) || isBlankConnectionText(devToolsBrowserID_) ||
        isBlankConnectionText(browserVersion_) || isBlankConnectionText(protocolVersion_))
        return false;
    const std::optional<BrowserLoopbackEndpoint> endpoint = BrowserLoopbackEndpoint::make(*browserURL_);
    // The socket address and browser identifier must both fit the endpoint parsed from the browser
    // address, so fields taken from different browsers do not pass together.
    return endpoint && endpoint->matchesWebSocketDebuggerURL(*webSocketDebuggerURL_, *devToolsBrowserID_);
}

bool TovikBridgeBrowserConnectionReceipt::hasCanonicalProcessIdentity() const {
    const std::optional<ChromeChannelIdentity> channel = canonicalConnectionChannel(channel_);
    if (!channel)
        return false;
    // The lowest accepted process identifier is 1; zero and negative values are refused.
    if (!processIdentifier_ || *processIdentifier_ < 1)
        return false;
    if (!processStartIdentity_ || *processStartIdentity_ == 0)
        return false;
    // An empty optional never equals a string, so a missing decimal text fails too. For a start
    // identity of 42, \"42\" passes while \"042\" and \"43\" fail.
    if (processStartIdentityDecimal_ != std::to_string(*processStartIdentity_))
        return false;
    // The bundle identifier must be the one belonging to the recognised channel, so a valid
    // identifier of another channel is refused.
    return bundleIdentifier_ && *bundleIdentifier_ == tovik::bundleIdentifier(*channel);
}

// One process field is enough to rule out the external form. A channel may be missing, but one
// that is given must be recognised.
bool TovikBridgeBrowserConnectionReceipt::hasExternalForm() const {
    return !processIdentifier_ && !processStartIdentity_ && !processStartIdentityDecimal_ &&
           !bundleIdentifier_ && (!channel_ || canonicalConnectionChannel(channel_));
}

bool TovikBridgeBrowserConnectionReceipt::isCanonicalProcessBoundTarget() const {
    return hasCanonicalProcessIdentity() && hasCanonicalDevToolsIdentity();
}

bool TovikBridgeBrowserConnectionReceipt::isCanonicalExternalTarget() const {
    return hasExternalForm() && hasCanonicalDevToolsIdentity();
}

// The browser version is not examined, so a local process may carry one without having an
// endpoint.
bool TovikBridgeBrowserConnectionReceipt::isCanonicalLocalProcessTarget() const {
    return hasCanonicalProcessIdentity() && !browserURL_ && !webSocketDebuggerURL_ && !devToolsBrowserID_ &&
           !protocolVersion_;
}

// At most one form can hold: the external form forbids the process fields the other two need, and
// the local form forbids the browser address the bound form needs.
bool TovikBridgeBrowserConnectionReceipt::isCanonicalTarget() const {
    return isCanonicalProcessBoundTarget() || isCanonicalExternalTarget() || isCanonicalLocalProcessTarget();
}

// Leaves out the local process form, which has no DevTools endpoint.
bool TovikBridgeBrowserConnectionReceipt::isCanonicalExecutionTarget() const {
    return isCanonicalProcessBoundTarget() || isCanonicalExternalTarget();
}

bool TovikBridgeBrowserConnectionReceipt::matchesConnectRequest(
    const TovikBridgeBrowserChannelRequest& request) const {
    // The channel is compared as exact text, and a request without one accepts whatever the
    // receipt says.
    if (request.channel && (!channel_ || *channel_ != *request.channel))
        return false;
    // Without a requested address the receipt must tie its endpoint to a known process; an
    // external receipt does not match.
    if (!request.browserURL)
        return isCanonicalProcessBoundTarget();
    // Passing this also means `browserURL_` is set, which the dereference below relies on.
    if (!hasExternalForm() || !hasCanonicalDevToolsIdentity())
        return false;
    const std::optional<BrowserLoopbackEndpoint> requested =
        BrowserLoopbackEndpoint::make(*request.browserURL);
    if (!requested)
        return false;
    const std::optional<BrowserLoopbackEndpoint> connected = BrowserLoopbackEndpoint::make(*browserURL_);
    // Parsed endpoints are compared rather than texts, so spellings that parse to the same
    // endpoint match.
    return connected && *requested == *connected;
}

void TovikBridgeBrowserConnectionReceipt::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("channel", channel_);
    object.encodeIfPresent("processIdentifier", processIdentifier_);
    object.encodeIfPresent("processStartIdentity", processStartIdentity_);
    object.encodeIfPresent("processStartIdentityDecimal", processStartIdentityDecimal_);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier_);
    object.encodeIfPresent("browserURL", browserURL_);
    object.encodeIfPresent("webSocketDebuggerURL", webSocketDebuggerURL_);
    object.encodeIfPresent("devToolsBrowserID", devToolsBrowserID_);
    object.encodeIfPresent("browserVersion", browserVersion_);
    object.encodeIfPresent("protocolVersion", protocolVersion_);
}

TovikBridgeBrowserConnectionReceipt
TovikBridgeBrowserConnectionReceipt::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeBrowserConnectionReceipt receipt;
    receipt.channel_ = object.decodeIfPresent<std::string>("channel");
    receipt.processIdentifier_ = object.decodeIfPresent<std::int32_t>("processIdentifier");
    receipt.processStartIdentity_ = object.decodeIfPresent<std::uint64_t>("processStartIdentity");
    // Kept as received, not recomputed from the number, so that `hasCanonicalProcessIdentity` can
    // notice a disagreement between the two.
    receipt.processStartIdentityDecimal_ = object.decodeIfPresent<std::string>("processStartIdentityDecimal");
    receipt.bundleIdentifier_ = object.decodeIfPresent<std::string>("bundleIdentifier");
    receipt.browserURL_ = object.decodeIfPresent<std::string>("browserURL");
    receipt.webSocketDebuggerURL_ = object.decodeIfPresent<std::string>("webSocketDebuggerURL");
    receipt.devToolsBrowserID_ = object.decodeIfPresent<std::string>("devToolsBrowserID");
    receipt.browserVersion_ = object.decodeIfPresent<std::string>("browserVersion");
    receipt.protocolVersion_ = object.decodeIfPresent<std::string>("protocolVersion");
    return receipt;
}

} // namespace tovik::bridge
