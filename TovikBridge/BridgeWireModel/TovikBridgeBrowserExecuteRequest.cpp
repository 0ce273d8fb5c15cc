/*
 * Reads, writes and judges the payload of a browser execute request, which holds one tool call or
 * a batch. Questions about what runs go through resolvedCalls(), which hides that difference; the
 * calls are then classified by tool name and Boolean arguments, and one without a classification
 * counts as mutating. binding() makes a new request pinned to a receipt and leaves the present one
 * as it was. Decoding does not judge the page and element ids; that is left to a separate call of
 * isCanonical().
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"

#include <compare>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"

namespace tovik::bridge {

namespace json = platform::json;

namespace {

// The page id is held in 64 bits, so a larger number such as 2147483648 can still be decoded and
// is then turned down by isCanonical().
constexpr std::int64_t browserPreflightLargestPageID = 2147483647;
// This limit and the next are inclusive: 4096 ids of 1024 bytes are within bounds, a 4097th id or
// a 1025th byte is not.
constexpr std::size_t browserPreflightMostUIDs = 4096;
constexpr std::size_t browserPreflightLongestUIDBytes = 1024;

// Steps by whole characters, not bytes: à is C3 A0 in UTF-8, and a byte scan could take the A0 for
// a no-break space.
bool containsBrowserPreflightSpace(std::string_view text) {
    for (std::size_t index = 0; index < text.size();) {
        const auto decoded = platform::text::detail::decodeScalar(text, index);
        if (platform::text::isWhitespaceOrNewline(decoded.scalar))
            return true;
        index += decoded.length;
    }
    return false;
}

// Only a JSON Boolean counts: the text "true" and the number 1 are no Boolean argument.
std::optional<bool> browserCallBooleanArgument(const TovikBridgeBrowserToolCall& call,
                                               const std::string& name) {
    // A missing name and a value of another type give the same empty result, which stays distinct
    // from a false that was sent.
    const auto found = call.arguments.find(name);
    if (found == call.arguments.end())
        return std::nullopt;
    if (const auto* value = found->second.as<TovikBridgeJSONValue::Bool>())
        return value->value;
    return std::nullopt;
}

// The result is empty for a tool name that no list names, and both callers count that as mutating.
// The callback borrows the call, so it must not be kept beyond this function.
std::optional<BrowserToolActionSemantics> classifyBrowserCall(const TovikBridgeBrowserToolCall& call) {
    return BrowserToolActionSemantics::classify(
        call.toolName, [&call](const std::string& name) { return browserCallBooleanArgument(call, name); });
}

} // namespace

void TovikBridgeBrowserToolCall::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("toolName", toolName);
    object.encode("arguments", arguments);
}

TovikBridgeBrowserToolCall TovikBridgeBrowserToolCall::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto toolName = object.decode<std::string>("toolName");
    return TovikBridgeBrowserToolCall{std::move(toolName),
                                      object.decode<TovikBridgeBrowserToolArguments>("arguments")};
}

bool TovikBridgeBrowserElementPreflight::isCanonical() const {
    if (providerPageID < 0 || providerPageID > browserPreflightLargestPageID)
        return false;
    // Checked before the loops, so no more than 4096 ids are normalised or scanned, and an empty
    // list cannot pass by skipping them.
    if (providerUIDs.empty() || providerUIDs.size() > browserPreflightMostUIDs)
        return false;
    // Strictly ascending order also rules out duplicates, including two spellings of é that share
    // one NFC form. The order is by text, not number: 9 followed by 10 fails because the character
    // 9 sorts after 1. A single id has no neighbour and skips the loop.
    for (std::size_t index = 1; index < providerUIDs.size(); ++index) {
        if (platform::text::canonicalForm(providerUIDs[index - 1]) >=
            platform::text::canonicalForm(providerUIDs[index]))
            return false;
    }
    for (const std::string& uid : providerUIDs) {
        if (uid.empty() || uid.size() > browserPreflightLongestUIDBytes)
            return false;
        if (containsBrowserPreflightSpace(uid))
            return false;
    }
    return true;
}

void TovikBridgeBrowserElementPreflight::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("providerPageID", providerPageID);
    object.encode("providerUIDs", providerUIDs);
}

TovikBridgeBrowserElementPreflight TovikBridgeBrowserElementPreflight::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto pageID = object.decode<std::int64_t>("providerPageID");
    return TovikBridgeBrowserElementPreflight{pageID,
                                              object.decode<std::vector<std::string>>("providerUIDs")};
}

TovikBridgeBrowserExecuteRequest::TovikBridgeBrowserExecuteRequest(
    std::string toolName, TovikBridgeBrowserToolArguments arguments, std::optional<std::string> channel,
    std::optional<TovikBridgeBrowserConnectionReceipt> expectedConnectionReceipt,
    std::optional<TovikBridgeBrowserExecutionConnectionPolicy> connectionPolicy,
    std::optional<platform::UUID> sessionID, std::optional<platform::UUID> expectedProviderSessionEpoch,
    std::optional<TovikBridgeBrowserElementPreflight> elementPreflight)
    : toolName_(std::move(toolName)), arguments_(std::move(arguments)), channel_(std::move(channel)),
      expectedConnectionReceipt_(std::move(expectedConnectionReceipt)), connectionPolicy_(connectionPolicy),
      sessionID_(sessionID), expectedProviderSessionEpoch_(expectedProviderSessionEpoch),
      elementPreflight_(std::move(elementPreflight)) {}

TovikBridgeBrowserExecuteRequest::TovikBridgeBrowserExecuteRequest(
    std::vector<TovikBridgeBrowserToolCall> calls, std::optional<std::string> channel,
    std::optional<TovikBridgeBrowserConnectionReceipt> expectedConnectionReceipt,
    std::optional<TovikBridgeBrowserExecutionConnectionPolicy> connectionPolicy,
    std::optional<platform::UUID> sessionID, std::optional<platform::UUID> expectedProviderSessionEpoch,
    std::optional<TovikBridgeBrowserElementPreflight> elementPreflight)
    : channel_(std::move(channel)), expectedConnectionReceipt_(std::move(expectedConnectionReceipt)),
      connectionPolicy_(connectionPolicy), sessionID_(sessionID),
      expectedProviderSessionEpoch_(expectedProviderSessionEpoch),
      elementPreflight_(std::move(elementPreflight)) {
    // Calling front() on an empty vector is undefined, so an empty batch leaves the tool name and
    // arguments at their defaults.
    if (!calls.empty()) {
        toolName_ = calls.front().toolName;
        arguments_ = calls.front().arguments;
    }
    // Moved last, because the lines above still read the first call. The field is set even for an
    // empty batch, which keeps it apart from a single call.
    calls_ = std::move(calls);
}

std::vector<TovikBridgeBrowserToolCall> TovikBridgeBrowserExecuteRequest::resolvedCalls() const {
    if (calls_)
        return *calls_;
    return {TovikBridgeBrowserToolCall{toolName_, arguments_}};
}

BrowserToolActionSemantics TovikBridgeBrowserExecuteRequest::actionSemantics() const {
    // Without this an empty batch would skip the loop and come out as read-only.
    if (calls_ && calls_->empty())
        return BrowserToolActionSemantics::mutating;
    for (const TovikBridgeBrowserToolCall& call : resolvedCalls()) {
        const std::optional<BrowserToolActionSemantics> semantics = classifyBrowserCall(call);
        if (!semantics || *semantics == BrowserToolActionSemantics::mutating)
            return BrowserToolActionSemantics::mutating;
    }
    return BrowserToolActionSemantics::readOnly;
}

// Uses the same test as actionSemantics(), so a batch of one read-only, one mutating and one
// unknown call gives 2. For an empty batch the count is 0 while the semantics are mutating, so a
// zero count does not prove a request read-only.
std::int64_t TovikBridgeBrowserExecuteRequest::mutationCallCount() const {
    std::int64_t count = 0;
    for (const TovikBridgeBrowserToolCall& call : resolvedCalls()) {
        const std::optional<BrowserToolActionSemantics> semantics = classifyBrowserCall(call);
        if (!semantics || *semantics == BrowserToolActionSemantics::mutating)
            ++count;
    }
    return count;
}

TovikBridgeBrowserExecuteRequest
TovikBridgeBrowserExecuteRequest::binding(const TovikBridgeBrowserConnectionReceipt& receipt,
                                          const std::optional<platform::UUID>& providerSessionEpoch) const {
    // Passing no epoch keeps the present one, so this cannot be used to clear it.
    const std::optional<platform::UUID> epoch =
        providerSessionEpoch ? providerSessionEpoch : expectedProviderSessionEpoch_;
    // The two forms are rebuilt through their own constructors, so a single call does not gain a
    // calls field. The batch constructor takes the tool name and arguments from the first call
    // again, whatever was read beside the batch.
    if (calls_)
        return TovikBridgeBrowserExecuteRequest(
            *calls_, channel_, receipt,
            TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt, sessionID_, epoch,
            elementPreflight_);
    return TovikBridgeBrowserExecuteRequest(
        toolName_, arguments_, channel_, receipt,
        TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt, sessionID_, epoch,
        elementPreflight_);
}

void TovikBridgeBrowserExecuteRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("toolName", toolName_);
    object.encode("arguments", arguments_);
    object.encodeIfPresent("channel", channel_);
    // An empty batch is present and so is written; leaving it out would make the reader see a
    // single call.
    object.encodeIfPresent("calls", calls_);
    object.encodeIfPresent("expectedConnectionReceipt", expectedConnectionReceipt_);
    object.encodeIfPresent("connectionPolicy", connectionPolicy_);
    object.encodeIfPresent("sessionID", sessionID_);
    object.encodeIfPresent("expectedProviderSessionEpoch", expectedProviderSessionEpoch_);
    object.encodeIfPresent("elementPreflight", elementPreflight_);
}

TovikBridgeBrowserExecuteRequest TovikBridgeBrowserExecuteRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Filled field by field, since the batch constructor would replace the tool name and arguments
    // that were sent with the first call's.
    TovikBridgeBrowserExecuteRequest request;
    request.toolName_ = object.decode<std::string>("toolName");
    request.arguments_ = object.decode<TovikBridgeBrowserToolArguments>("arguments");
    request.channel_ = object.decodeIfPresent<std::string>("channel");
    request.calls_ = object.decodeIfPresent<std::vector<TovikBridgeBrowserToolCall>>("calls");
    request.expectedConnectionReceipt_ =
        object.decodeIfPresent<TovikBridgeBrowserConnectionReceipt>("expectedConnectionReceipt");
    request.connectionPolicy_ =
        object.decodeIfPresent<TovikBridgeBrowserExecutionConnectionPolicy>("connectionPolicy");
    request.sessionID_ = object.decodeIfPresent<platform::UUID>("sessionID");
    request.expectedProviderSessionEpoch_ =
        object.decodeIfPresent<platform::UUID>("expectedProviderSessionEpoch");
    request.elementPreflight_ =
        object.decodeIfPresent<TovikBridgeBrowserElementPreflight>("elementPreflight");
    return request;
}

} // namespace tovik::bridge
