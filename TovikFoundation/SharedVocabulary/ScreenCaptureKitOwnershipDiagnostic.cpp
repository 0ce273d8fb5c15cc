/*
 * Turns an ownership diagnostic into a readable message and into JSON and back. The message is put
 * together from the optional host, the stored message and the blockers, with each process
 * described by its own evidence. The JSON functions come in pairs that must agree on key names and
 * on which keys may be absent: optional fields are left out when empty, while kind, stage, message
 * and blockers are written every time because decoding demands them.
 */
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

#include <utility>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik {

namespace {

// Unlike the rest of the vocabulary, these enumerations read a string they do not know as
// `unknown`, so a newer peer's kinds and stages still decode; a non-string is still refused.
template <typename E>
E decodeLenient(const platform::json::ObjectReader& object, std::string_view key) {
    // Decoding as a plain string first is what keeps a missing key or a number an error; only the
    // lookup that follows is lenient.
    const std::string raw = object.decode<std::string>(key);
    // The match is exact, case included: "TIMEDOUT" is not "timedOut" and so becomes `unknown`.
    // `E` must therefore have an `unknown` case.
    return platform::fromRawValue<E>(std::string_view(raw)).value_or(E::unknown);
}

} // namespace

// Collects a labelled part for each field that is present, in a fixed order, then joins them with
// commas.
std::string ScreenCaptureKitOwnershipDiagnostic::ProcessEvidence::description() const {
    std::vector<std::string> parts;
    if (processIdentifier) parts.push_back("PID " + platform::text::describe(*processIdentifier));
    if (processStartIdentity) parts.push_back("generation " + platform::text::describe(*processStartIdentity));
    // Presence decides, not content: an empty path still adds an empty part, so an empty path with
    // build "B" reads ", build B".
    if (executablePath) parts.push_back(*executablePath);
    if (socketPath) parts.push_back("socket " + *socketPath);
    if (buildIdentity) parts.push_back("build " + *buildIdentity);
    if (codeSignatureHash) parts.push_back("CDHash " + *codeSignatureHash);
    // Without this an evidence with no fields would give an empty string and leave a gap in the
    // user message.
    if (parts.empty()) return "unknown process identity";
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i];
    }
    return text;
}

void ScreenCaptureKitOwnershipDiagnostic::ProcessEvidence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // A field without a value writes no key at all, so an evidence with nothing known becomes {}.
    object.encodeIfPresent("processIdentifier", processIdentifier);
    object.encodeIfPresent("processStartIdentity", processStartIdentity);
    object.encodeIfPresent("executablePath", executablePath);
    object.encodeIfPresent("socketPath", socketPath);
    object.encodeIfPresent("buildIdentity", buildIdentity);
    object.encodeIfPresent("codeSignatureHash", codeSignatureHash);
}

ScreenCaptureKitOwnershipDiagnostic::ProcessEvidence ScreenCaptureKitOwnershipDiagnostic::ProcessEvidence::decode(
    const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    ProcessEvidence evidence;
    evidence.processIdentifier = object.decodeIfPresent<std::int32_t>("processIdentifier");
    // Read as an unsigned 64-bit number, so the top of that range is kept and -1 is refused.
    evidence.processStartIdentity = object.decodeIfPresent<std::uint64_t>("processStartIdentity");
    evidence.executablePath = object.decodeIfPresent<std::string>("executablePath");
    evidence.socketPath = object.decodeIfPresent<std::string>("socketPath");
    evidence.buildIdentity = object.decodeIfPresent<std::string>("buildIdentity");
    evidence.codeSignatureHash = object.decodeIfPresent<std::string>("codeSignatureHash");
    return evidence;
}

ScreenCaptureKitOwnershipDiagnostic::ScreenCaptureKitOwnershipDiagnostic(
    Kind kind, Stage stage, std::string message, std::optional<std::string> operation, std::optional<std::string> path,
    std::optional<std::int32_t> systemCode, std::optional<double> timeoutSeconds, std::vector<ProcessEvidence> blockers,
    std::optional<ProcessEvidence> selectedHost)
    : kind_(kind), stage_(stage), message_(std::move(message)), operation_(std::move(operation)),
      path_(std::move(path)), systemCode_(systemCode), timeoutSeconds_(timeoutSeconds), blockers_(std::move(blockers)),
      selectedHost_(std::move(selectedHost)) {}

// Works on a copy, so the original stays as it was, and a host that was already selected is
// replaced in the copy.
ScreenCaptureKitOwnershipDiagnostic ScreenCaptureKitOwnershipDiagnostic::selectingHost(ProcessEvidence host) const {
    ScreenCaptureKitOwnershipDiagnostic copy = *this;
    copy.selectedHost_ = std::move(host);
    return copy;
}

std::string ScreenCaptureKitOwnershipDiagnostic::userMessage() const {
    std::string text;
    // A host that is present but has no known fields is still announced, as "Selected host:
    // unknown process identity. ".
    if (selectedHost_) text += "Selected host: " + selectedHost_->description() + ". ";
    // The stored message goes in as it is, with no full stop added: message "M" with one blocker
    // of PID 7 gives "M Blockers: PID 7.".
    text += message_;
    if (!blockers_.empty()) {
        text += " Blockers: ";
        for (std::size_t i = 0; i < blockers_.size(); ++i) {
            // Blockers are parted by semicolons because a single description may itself contain
            // commas.
            if (i > 0) text += "; ";
            text += blockers_[i].description();
        }
        text += ".";
    }
    // Added to every message, with a leading space that separates it from whatever came before.
    text += " The ownership check did not dispatch ScreenCaptureKit.";
    return text;
}

void ScreenCaptureKitOwnershipDiagnostic::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("kind", kind_);
    object.encode("stage", stage_);
    object.encode("message", message_);
    object.encodeIfPresent("operation", operation_);
    object.encodeIfPresent("path", path_);
    object.encodeIfPresent("systemCode", systemCode_);
    object.encodeIfPresent("timeoutSeconds", timeoutSeconds_);
    // Written even when empty, as [], because `decode` treats a missing "blockers" key as an
    // error.
    object.encode("blockers", blockers_);
    object.encodeIfPresent("selectedHost", selectedHost_);
}

ScreenCaptureKitOwnershipDiagnostic ScreenCaptureKitOwnershipDiagnostic::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // Fields are read one after another and the first failure throws, so this order decides which
    // error is reported when several fields are bad.
    const Kind kind = decodeLenient<Kind>(object, "kind");
    const Stage stage = decodeLenient<Stage>(object, "stage");
    auto message = object.decode<std::string>("message");
    auto operation = object.decodeIfPresent<std::string>("operation");
    auto path = object.decodeIfPresent<std::string>("path");
    auto systemCode = object.decodeIfPresent<std::int32_t>("systemCode");
    auto timeoutSeconds = object.decodeIfPresent<double>("timeoutSeconds");
    auto blockers = object.decode<std::vector<ProcessEvidence>>("blockers");
    auto selectedHost = object.decodeIfPresent<ProcessEvidence>("selectedHost");
    // `operation` and `path` have the same type, so swapping them here would still compile.
    return ScreenCaptureKitOwnershipDiagnostic(kind, stage, std::move(message), std::move(operation), std::move(path),
                                               systemCode, timeoutSeconds, std::move(blockers),
                                               std::move(selectedHost));
}

// Written out by hand, so a new field must be added here or differences in it go unnoticed.
// Blockers are compared in order.
bool operator==(const ScreenCaptureKitOwnershipDiagnostic& a, const ScreenCaptureKitOwnershipDiagnostic& b) {
    return a.kind_ == b.kind_ && a.stage_ == b.stage_ && a.message_ == b.message_ && a.operation_ == b.operation_ &&
           a.path_ == b.path_ && a.systemCode_ == b.systemCode_ && a.timeoutSeconds_ == b.timeoutSeconds_ &&
           a.blockers_ == b.blockers_ && a.selectedHost_ == b.selectedHost_;
}

} // namespace tovik
