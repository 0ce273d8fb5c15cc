#pragma once

// The properties each fuzz target holds of one input, shared by the libFuzzer entry points and by
// the corpus replay that runs in every build. Each check answers nothing when the input holds,
// and a finding (what broke, with the bytes that show it) when it does not. Errors of the types
// the decoders and checks are documented to raise are expected; any other exception is left to
// escape, which the fuzzer reports as a crash and the replay as a failure.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeDetectionService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyCapturedRaster.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyPNGValidator.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserChannelRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityCommandLayer/BatchResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/CollectAllOutput.hpp"
#include "Ulmark/AccessibilityCommandLayer/ErrorResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/HandlerResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/MultiQueryResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/PerformResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/QueryResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/SimpleSuccessResponse.hpp"

namespace tovik::fuzzing {

using Finding = std::optional<std::string>;

namespace detail {

namespace json = platform::json;

inline Finding writtenFixedPoint(const json::Value& parsed, const json::CoderOptions& options, std::string_view form) {
    std::string second;
    try {
        second = json::write(parsed, options);
    } catch (const json::EncodingError& error) {
        return std::string(form) + ": a value the reader built does not write: " + error.what();
    }
    json::Value reread;
    try {
        reread = json::parse(second);
    } catch (const json::DecodingError& error) {
        return std::string(form) + ": written text does not read back: " + second + " (" + error.what() + ")";
    }
    std::string third;
    try {
        third = json::write(reread, options);
    } catch (const json::EncodingError& error) {
        return std::string(form) + ": a value read back does not write: " + error.what();
    }
    if (third != second)
        return std::string(form) + ": written text changes on the next trip: " + second + " became " + third;
    return std::nullopt;
}

// A decoded record must survive the wire: its canonical bytes after one more trip through the
// bridge form equal its canonical bytes now, or a digest over it changes on every hop.
template <typename T> Finding wireStable(const T& value, std::string_view name) {
    std::string canonical;
    std::string wire;
    try {
        canonical = json::encode(value, json::CoderOptions::canonical());
        wire = json::encode(value, json::CoderOptions::bridge());
    } catch (const json::EncodingError& error) {
        return std::string(name) + ": a decoded value does not encode: " + error.what();
    }
    try {
        const T again = json::decode<T>(wire, json::CoderOptions::bridge());
        const std::string next = json::encode(again, json::CoderOptions::canonical());
        if (next != canonical)
            return std::string(name) + ": canonical bytes change on the wire: " + canonical + " became " + next;
    } catch (const json::DecodingError& error) {
        return std::string(name) + ": its own wire form does not decode: " + wire + " (" + error.what() + ")";
    } catch (const json::EncodingError& error) {
        return std::string(name) + ": a value read back does not encode: " + error.what();
    }
    return std::nullopt;
}

// The refusal a record that validates while it is read raises: refused on the local route as an
// invalid request, before anything was dispatched.
inline bool isReadTimeRefusal(const DesktopActionFailure& failure) {
    using Outcome = DesktopActionOutcome;
    const Outcome& outcome = failure.outcome();
    return outcome.state() == Outcome::State::refused && outcome.route() == Outcome::Route::local &&
           outcome.dispatchState().is<Outcome::DispatchState::None>() &&
           outcome.refusalReason() == Outcome::RefusalReason::invalidRequest;
}

// Decodes `bytes` as a T; nothing when the bytes are refused the way a reader may refuse them: a
// decoding error, or what a record that validates while it is read raises (the dialog selectors
// and requests), which is a plain invalid-input error or a refusal before dispatch. Any other
// error of those types, like any other exception, escapes as a finding.
template <typename T> std::optional<T> decodedOrRefused(std::string_view bytes) {
    try {
        return json::decode<T>(bytes, json::CoderOptions::bridge());
    } catch (const json::DecodingError&) {
    } catch (const DesktopActionFailure& failure) {
        if (!isReadTimeRefusal(failure))
            throw;
    } catch (const TovikError& error) {
        if (!error.is<TovikError::InvalidInput>())
            throw;
    }
    return std::nullopt;
}

inline bool isPreflightMessage(std::string_view message) {
    return message == "Bridge request JSON must use UTF-8 without a byte-order mark" ||
           message == "Bridge request JSON exceeds the maximum nesting depth" ||
           message == "Bridge request JSON exceeds the maximum object-key count" ||
           message == "Bridge request JSON exceeds the maximum array-element count" ||
           message == "Bridge request JSON contains a duplicate object key" ||
           message == "Projected Bridge action requests cannot be nested";
}

// Every question the host asks of a decoded request before it serves it. Refusals are
// invalid-request envelopes (and the point selector's action failure).
inline void askTheHostsQuestions(const bridge::TovikBridgeRequest& request) {
    namespace Semantics = bridge::TovikBridgeOperationResultSemantics;
    using Vocabulary = bridge::TovikBridgeRequestPlan::Vocabulary;
    (void)request.operation();
    (void)request.unwrappedOperationRequest().operation();
    for (const Vocabulary vocabulary : {Vocabulary::legacy, Vocabulary::current}) {
        const auto plan = Semantics::requestPlan(request, vocabulary);
        (void)plan.isMutating();
        (void)plan.successfulDeliveryRules();
    }
    (void)request.minimumNegotiatedProtocolVersion();
    (void)request.requiresBrowserConnectionHandoff();
    (void)request.requiresNativeBrowserConnectionBinding();
    (void)request.requiresCompositeTypeDeliverySupport();
    try {
        request.validateScrollDeliveryMode();
    } catch (const bridge::TovikBridgeErrorEnvelope&) {
    } catch (const DesktopActionFailure&) {
    }
    try {
        request.validatePlatformIdentifierBounds();
    } catch (const bridge::TovikBridgeErrorEnvelope&) {
    }
}

} // namespace detail

// The foundation's JSON text: whatever the reader accepts, each of the four writer forms is a
// fixed point after one trip, and the writer never refuses what the reader built.
inline Finding checkJsonText(std::string_view text) {
    namespace json = platform::json;
    json::Value parsed;
    try {
        parsed = json::parse(text);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    for (const auto& [options, form] :
         {std::pair{json::CoderOptions::shared(), "shared"}, std::pair{json::CoderOptions::bridge(), "bridge"},
          std::pair{json::CoderOptions::canonical(), "canonical"}, std::pair{json::CoderOptions::plain(), "plain"}})
        if (auto finding = detail::writtenFixedPoint(parsed, options, form))
            return finding;
    return std::nullopt;
}

// The host's intake of request bytes: the preflight refuses only with its own messages, what it
// passes decodes or is refused by a decoding error, and a decoded request is stable on the wire
// and answers every question asked before it is served.
inline Finding checkRequestIntake(std::string_view bytes) {
    namespace json = platform::json;
    using bridge::TovikBridgeRequestPreflight;
    try {
        TovikBridgeRequestPreflight::validateUTF8Carriage(bytes);
        TovikBridgeRequestPreflight::validate(bytes);
    } catch (const bridge::TovikBridgeErrorEnvelope& envelope) {
        if (envelope.errorCode() != bridge::TovikBridgeErrorCode::invalidRequest ||
            !detail::isPreflightMessage(envelope.message()))
            return "unexpected preflight refusal: " + envelope.message();
        return std::nullopt;
    }
    const auto request = detail::decodedOrRefused<bridge::TovikBridgeRequest>(bytes);
    if (!request)
        return std::nullopt;
    if (auto finding = detail::wireStable(*request, "TovikBridgeRequest"))
        return finding;
    detail::askTheHostsQuestions(*request);
    return std::nullopt;
}

// The client's reading of a reply, which gets no preflight: what decodes is stable on the wire,
// its outcome and envelope can be read, and any envelope it carries can always be written back as
// a body the client decodes.
inline Finding checkClientReply(std::string_view bytes) {
    namespace json = platform::json;
    namespace ReceiptSemantics = bridge::TovikBridgeOperationReceiptSemantics;
    const auto response = detail::decodedOrRefused<bridge::TovikBridgeResponse>(bytes);
    if (!response)
        return std::nullopt;
    if (auto finding = detail::wireStable(*response, "TovikBridgeResponse"))
        return finding;
    (void)ReceiptSemantics::outcome(*response);
    const auto envelope = ReceiptSemantics::errorEnvelope(*response);
    if (!envelope)
        return std::nullopt;
    for (const auto& options : {json::CoderOptions::bridge(), json::CoderOptions::canonical()}) {
        const std::string body(bridge::TovikBridgeResponse::encodeError(*envelope, options).text());
        try {
            if (!json::decode<bridge::TovikBridgeResponse>(body, json::CoderOptions::bridge())
                     .is<bridge::TovikBridgeResponse::Error>())
                return "an error body is not an error response: " + body;
        } catch (const json::DecodingError& error) {
            return "an error body does not decode: " + body + " (" + error.what() + ")";
        }
    }
    return std::nullopt;
}

// The browser records, as a provider or a peer may send them: each decodes or is refused, what
// decodes is stable on the wire, a receipt is in at most one canonical form and every execution
// target it names is canonical, a request classed read-only counts no mutating call, and binding
// a request to a receipt keeps its calls and names that receipt.
inline Finding checkBrowserRecords(std::string_view bytes) {
    using namespace bridge;
    if (const auto receipt = detail::decodedOrRefused<TovikBridgeBrowserConnectionReceipt>(bytes)) {
        if (auto finding = detail::wireStable(*receipt, "TovikBridgeBrowserConnectionReceipt"))
            return finding;
        const int forms = int(receipt->isCanonicalProcessBoundTarget()) +
                          int(receipt->isCanonicalExternalTarget()) +
                          int(receipt->isCanonicalLocalProcessTarget());
        if (forms > 1)
            return "a receipt is in more than one canonical form: " + std::string(bytes);
        if (receipt->isCanonicalTarget() != (forms == 1))
            return "a receipt's canonical target disagrees with its forms: " + std::string(bytes);
        if (receipt->isCanonicalExecutionTarget() && !receipt->hasCanonicalDevToolsIdentity())
            return "an execution target without its DevTools identity: " + std::string(bytes);
        (void)receipt->matchesConnectRequest(
            TovikBridgeBrowserChannelRequest{receipt->channel(), receipt->browserURL(), false, std::nullopt});
    }
    if (const auto channel = detail::decodedOrRefused<TovikBridgeBrowserChannelRequest>(bytes))
        if (auto finding = detail::wireStable(*channel, "TovikBridgeBrowserChannelRequest"))
            return finding;
    if (const auto status = detail::decodedOrRefused<TovikBridgeBrowserStatus>(bytes)) {
        if (auto finding = detail::wireStable(*status, "TovikBridgeBrowserStatus"))
            return finding;
        if (status->isCanonicalScopedSessionStatus() && status->connectionReceipt &&
            !status->connectionReceipt->isCanonicalExecutionTarget())
            return "a scoped status stands on a receipt that binds no execution: " + std::string(bytes);
    }
    if (const auto tool = detail::decodedOrRefused<TovikBridgeBrowserToolResponse>(bytes))
        if (auto finding = detail::wireStable(*tool, "TovikBridgeBrowserToolResponse"))
            return finding;
    if (const auto execute = detail::decodedOrRefused<TovikBridgeBrowserExecuteRequest>(bytes)) {
        if (auto finding = detail::wireStable(*execute, "TovikBridgeBrowserExecuteRequest"))
            return finding;
        const auto calls = execute->resolvedCalls();
        const std::int64_t mutating = execute->mutationCallCount();
        if (mutating < 0 || mutating > static_cast<std::int64_t>(calls.size()))
            return "a mutation count outside the calls: " + std::string(bytes);
        if (execute->isReadOnly() && (mutating != 0 || calls.empty()))
            return "a read-only request that may mutate: " + std::string(bytes);
        if (execute->elementPreflight())
            (void)execute->elementPreflight()->isCanonical();
        const TovikBridgeBrowserConnectionReceipt receipt =
            execute->expectedConnectionReceipt().value_or(TovikBridgeBrowserConnectionReceipt());
        const TovikBridgeBrowserExecuteRequest bound = execute->binding(receipt, std::nullopt);
        if (bound.resolvedCalls() != calls || bound.expectedConnectionReceipt() != receipt ||
            bound.actionSemantics() != execute->actionSemantics())
            return "binding changed what runs: " + std::string(bytes);
        if (auto finding = detail::wireStable(bound, "bound TovikBridgeBrowserExecuteRequest"))
            return finding;
    }
    return std::nullopt;
}

// An exported receipt bundle, from anyone: what decodes is stable in its file form, and its
// integrity check ends in a verdict of the documented kinds (receipt errors, target identity
// errors of the attribution, the refusal of a record this host cannot read) and nothing else.
inline Finding checkReceiptBundle(std::string_view bytes) {
    namespace json = platform::json;
    const auto bundle = detail::decodedOrRefused<bridge::TovikBridgeOperationReceiptBundle>(bytes);
    if (!bundle)
        return std::nullopt;
    if (auto finding = detail::wireStable(*bundle, "TovikBridgeOperationReceiptBundle"))
        return finding;
    try {
        bundle->validateIntegrity();
    } catch (const bridge::TovikBridgeOperationReceiptError&) {
    } catch (const automation::DesktopTargetIdentityError&) {
    } catch (const json::DecodingError&) {
    } catch (const json::EncodingError&) {
    }
    return std::nullopt;
}

// The libFuzzer side: a finding stops the run with its description.
inline int reportToFuzzer(const Finding& finding) {
    if (finding) {
        std::fprintf(stderr, "%s\n", finding->c_str());
        std::abort();
    }
    return 0;
}

// A game's manifest is another program's file: it decodes into a usable manifest or into none,
// never into an exception, and a usable one scales into finite element rectangles.
inline Finding checkGameManifest(std::string_view bytes) {
    using automation::GameBridgeDetectionService;
    const auto manifest = GameBridgeDetectionService::decodeManifest(platform::Bytes(bytes.begin(), bytes.end()));
    if (!manifest) return std::nullopt;
    if (manifest->framebuffer.width < 1 || manifest->framebuffer.height < 1)
        return std::string("a manifest with a framebuffer side below 1 was accepted");
    const auto finite = [](const platform::Rect& rect) {
        return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
               std::isfinite(rect.size.height);
    };
    for (const auto& bounds : {std::optional<platform::Rect>(platform::Rect(100, 200, 1280, 800)),
                               std::optional<platform::Rect>()})
        for (const auto& element : GameBridgeDetectionService::detectElements(*manifest, bounds))
            if (!finite(element.bounds) || !finite(element.framebufferBounds))
                return std::string("an element of an accepted manifest has bounds that are not finite");
    return std::nullopt;
}

namespace detail {

// Reads `bytes` as a T the way a caller of the accessibility command layer reads an answer back;
// what was read writes, and its written form reads back into the same written form.
template <typename T> Finding commandResponseFixedPoint(std::string_view bytes, std::string_view name) {
    std::optional<T> value;
    try {
        value.emplace(json::decode<T>(bytes, json::CoderOptions::plain()));
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    std::string written;
    try {
        written = json::encode(*value, json::CoderOptions::plain());
    } catch (const json::EncodingError& error) {
        return std::string(name) + ": a value the reader built does not write: " + error.what();
    }
    try {
        const std::string again = json::encode(json::decode<T>(written, json::CoderOptions::plain()),
                                               json::CoderOptions::plain());
        if (again != written)
            return std::string(name) + ": written text changes on the next trip: " + written + " became " + again;
    } catch (const json::DecodingError& error) {
        return std::string(name) + ": its own written form does not read: " + written + " (" + error.what() + ")";
    } catch (const json::EncodingError& error) {
        return std::string(name) + ": a value read back does not write: " + error.what();
    }
    return std::nullopt;
}

} // namespace detail

// The accessibility command layer's answers as JSON text: every envelope and the handler
// response either refuse the text with a decoding error or read it into a record that writes
// and reads back unchanged.
inline Finding checkCommandResponses(std::string_view bytes) {
    using namespace ulmark;
    for (const Finding& finding : {
             detail::commandResponseFixedPoint<HandlerResponse>(bytes, "HandlerResponse"),
             detail::commandResponseFixedPoint<DetailedError>(bytes, "DetailedError"),
             detail::commandResponseFixedPoint<QueryResponse>(bytes, "QueryResponse"),
             detail::commandResponseFixedPoint<MultiQueryResponse>(bytes, "MultiQueryResponse"),
             detail::commandResponseFixedPoint<PerformResponse>(bytes, "PerformResponse"),
             detail::commandResponseFixedPoint<ErrorResponse>(bytes, "ErrorResponse"),
             detail::commandResponseFixedPoint<SimpleSuccessResponse>(bytes, "SimpleSuccessResponse"),
             detail::commandResponseFixedPoint<BatchResponse>(bytes, "BatchResponse"),
             detail::commandResponseFixedPoint<CollectAllOutput>(bytes, "CollectAllOutput"),
         }) {
        if (finding) return finding;
    }
    return std::nullopt;
}

// The system screenshot tool's output file is another program's: any bytes become a raster only
// when they pass the structure check, keep the tool's bytes and hold every row the decoded image
// claims; anything else is refused with the one decode failure, never another error.
inline Finding checkScreencapturePNG(std::string_view bytes) {
    const platform::Bytes data(bytes.begin(), bytes.end());
    const bool sound = automation::LegacyPNGValidator::hasValidStructureAndCRC(data);
    try {
        const automation::LegacyCapturedRaster raster(data);
        if (!sound) return std::string("a raster was made of bytes the structure check refuses");
        if (!raster.pngData || *raster.pngData != data) return std::string("a raster does not keep the tool's bytes");
        const auto& image = *raster.image;
        if (image.width() < 1 || image.height() < 1 ||
            static_cast<std::int64_t>(image.data().size()) < image.bytesPerRow() * image.height())
            return std::string("a raster's image lacks rows it claims");
    } catch (const TovikError& error) {
        const auto* failed = error.as<TovikError::CaptureFailed>();
        if (failed == nullptr || failed->reason != "Failed to decode screencapture output")
            return "screenshot output was refused with another error: " + error.localizedDescription();
    }
    return std::nullopt;
}

} // namespace tovik::fuzzing
