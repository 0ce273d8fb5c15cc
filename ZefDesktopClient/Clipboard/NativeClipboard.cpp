/*
 * Runs one `clipboard` command from raw input to reply text. readClipboardRequest caps and decodes
 * standard input and keeps its byte count; nativeClipboard wraps the client in a ClipboardBridge
 * and hands both to performClipboard, which branches on the operation. The request is checked
 * before the bridge call, so one that breaks a rule never reaches the host. Failures then part
 * ways: a read throws them, while a write folds them into its ClipboardWriteResult. Decoding comes
 * before that split, so malformed input throws for writes as well.
 */
#include "ZefDesktopClient/Clipboard/NativeClipboard.hpp"

#include <exception>
#include <optional>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardWriteFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "ZefDesktopClient/Clipboard/ClipboardWriteResult.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Success.hpp"

namespace zef::client {

namespace {

// An image write request carries its image as Base64 text, so the input may be far larger than
// any other request; reads and text writes stay within 64 KiB of it.
constexpr std::int64_t clipboardInputLimit = 14680064;
constexpr std::int64_t clipboardSmallRequestLimit = 65536;
constexpr std::int64_t clipboardTextUnitLimit = 8192;
// Must fit clipboardInputLimit once encoded: 10485760 bytes become 13981016 Base64 characters,
// which leaves 699048 of the 14680064 bytes for the rest of the request.
constexpr std::int64_t clipboardImageByteLimit = 10485760;

// Each refusal names the one rule the request broke and, where a size broke it, the request's own
// size, so that the agent can mend exactly that.
constexpr const char* clipboardReadWithContent =
    "Clipboard reads do not accept content: leave \"text\" and \"image\" out of a clipboard-read.";
constexpr const char* clipboardImageWithoutFormat =
    "An image write needs \"format\":\"image\" beside its \"image\".";
constexpr const char* clipboardWriteWithoutContent =
    "A clipboard-write needs \"text\" (at most 8192 UTF-16 code units), or \"format\":\"image\" with "
    "\"image\" (the image file's bytes as Base64).";
constexpr const char* clipboardImageWithText =
    "An image write takes no \"text\": write text in a clipboard-write of its own.";
constexpr const char* clipboardImageMissing =
    "An image write needs \"image\": the image file's bytes as Base64.";
constexpr const char* clipboardImageEmpty =
    "The \"image\" of an image write is empty: give the image file's bytes as Base64.";
constexpr const char* clipboardTextWithFormat = "A text write leaves \"format\" out: give only \"text\".";
constexpr const char* clipboardFilesWrite =
    "Files cannot be written to the clipboard: write text (\"text\" and no \"format\") or an image "
    "(\"format\":\"image\" with \"image\").";

std::string clipboardRequestTooLarge(const char* kind, std::int64_t inputBytes) {
    return std::string(kind) + " must fit 64 KiB (65536 bytes) of request; this one has " +
           std::to_string(inputBytes) + " bytes.";
}

// Throw this only before a bridge call: as a pre-dispatch refusal it makes a write report
// "refused" with `clipboard_changed` false.
tovik::DesktopActionFailure clipboardRefusal(std::string message) {
    return tovik::DesktopActionFailure::preDispatchRefusal(
        tovik::DesktopActionOutcome::Route::local, tovik::DesktopActionOutcome::RefusalReason::invalidRequest,
        std::move(message), std::nullopt, std::nullopt, std::nullopt);
}

template <typename Contents> std::string clipboardReadReply(const Contents& contents) {
    return encodeReply(Success<Contents>{contents, std::nullopt});
}

// Shared by answered writes and typed failures. It copies the error's code, message and hint but
// not its cause, and leaves `source` for the image write to fill in.
ClipboardWriteResult
clipboardWriteResultOf(const std::string& outcome, const tovik::DesktopActionOutcome& native, bool changed,
                       const std::optional<tovik::automation::LiteralInsertError>& error) {
    ClipboardWriteResult result;
    result.outcome = outcome;
    result.native_outcome = native;
    result.clipboard_changed = changed;
    if (error)
        result.error = ClipboardMessage{error->code(), error->message(), error->hint};
    return result;
}

// A refusal of the command or any error of the write call: it never ends the run, the result
// says whether the clipboard may have changed.
ClipboardWriteResult clipboardWriteFailure(const std::exception_ptr& error) {
    // This failure type records how far the action got, so its own fields are used: a pre-dispatch
    // refusal gives "refused" and false, an indeterminate one "unknown" and true.
    if (const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error)) {
        const auto fields = tovik::bridge::TovikBridgeClipboardWriteFailure::of(*failure);
        return clipboardWriteResultOf(fields.outcome, fields.native_outcome, fields.clipboard_changed,
                                      fields.error);
    }
    // Any other error, such as a bridge timeout, proves nothing about the clipboard.
    // `native_outcome` and `clipboard_changed` stay unset and drop out of the reply, so that no
    // unseen state is claimed.
    ClipboardWriteResult result;
    result.outcome = "unknown";
    result.error = ClipboardMessage{
        "CLIPBOARD_WRITE_FAILED", platform::localizedDescriptionOf(error),
        "Read the clipboard before deciding whether to write again; the write may already have happened."};
    return result;
}

std::string clipboardRead(ClipboardBridge& bridge, const ClipboardRequest& request, std::int64_t inputBytes) {
    if (request.text || request.image)
        throw clipboardRefusal(clipboardReadWithContent);
    // Counts the whole input, blanks included: 65536 bytes pass and 65537 are refused.
    if (inputBytes > clipboardSmallRequestLimit)
        throw clipboardRefusal(clipboardRequestTooLarge("Clipboard reads", inputBytes));
    const auto format = request.format.value_or(ClipboardRequest::Format::text);
    switch (format) {
    case ClipboardRequest::Format::text:
        return clipboardReadReply(bridge.clipboardTextRead());
    case ClipboardRequest::Format::image:
        return clipboardReadReply(bridge.clipboardImageRead());
    case ClipboardRequest::Format::files:
        return clipboardReadReply(bridge.clipboardFilesRead());
    }
    // Each Format returns above, so only a value outside the enum gets here; a new format needs
    // its own case.
    PLATFORM_PRECONDITION(false, "unknown clipboard format");
}

// Without `format` this is a text write, with "image" an image write, and the other two formats
// are refused. Each refusal is thrown before the bridge call, and the order of the checks decides
// which mistake the agent hears about first.
ClipboardWriteResult clipboardWrite(ClipboardBridge& bridge, const ClipboardRequest& request,
                                    std::int64_t inputBytes) {
    if (!request.format) {
        if (request.image)
            throw clipboardRefusal(clipboardImageWithoutFormat);
        // A text over the limit is told by its own length, whatever the size of its request.
        if (request.text) {
            // Counts UTF-16 units, not bytes: 4096 emoji of two units each make 8192 and pass,
            // although they take 16384 bytes of UTF-8.
            if (const std::int64_t units = platform::text::utf16Length(*request.text);
                units > clipboardTextUnitLimit)
                throw clipboardRefusal(
                    "Clipboard text must contain at most 8192 UTF-16 code units; this text has " +
                    std::to_string(units) + ".");
        }
        if (inputBytes > clipboardSmallRequestLimit)
            throw clipboardRefusal(clipboardRequestTooLarge("A text write", inputBytes));
        // Only a missing text is refused; an empty one is a valid write and is sent.
        if (!request.text)
            throw clipboardRefusal(clipboardWriteWithoutContent);
        const auto written = bridge.clipboardTextWrite(*request.text);
        return clipboardWriteResultOf(written.outcome, written.native_outcome, written.clipboard_changed,
                                      written.error);
    }
    switch (*request.format) {
    case ClipboardRequest::Format::image: {
        if (request.text)
            throw clipboardRefusal(clipboardImageWithText);
        if (!request.image)
            throw clipboardRefusal(clipboardImageMissing);
        // Unlike an empty text, an empty image is refused, since it cannot be an image file.
        if (request.image->empty())
            throw clipboardRefusal(clipboardImageEmpty);
        if (const auto bytes = static_cast<std::int64_t>(request.image->size());
            bytes > clipboardImageByteLimit)
            throw clipboardRefusal("Image writes require at most 10 MiB (10485760 bytes) of image data; this "
                                   "image has " +
                                   std::to_string(bytes) + " bytes.");
        const auto written = bridge.clipboardImageWrite(*request.image);
        ClipboardWriteResult result = clipboardWriteResultOf(written.outcome, written.native_outcome,
                                                             written.clipboard_changed, written.error);
        // Set only once the host has answered, so a refused or throwing image write has no source
        // in its result.
        result.source = written.source;
        return result;
    }
    case ClipboardRequest::Format::text:
        throw clipboardRefusal(clipboardTextWithFormat);
    case ClipboardRequest::Format::files:
        throw clipboardRefusal(clipboardFilesWrite);
    }
    PLATFORM_PRECONDITION(false, "unknown clipboard format");
}

} // namespace

namespace {

// The byte count is taken here because the decoded request no longer shows it, and the 64 KiB
// checks need it.
ClipboardInput decodedClipboardInput(const platform::Bytes& input) {
    return ClipboardInput{platform::json::decode<ClipboardRequest>(input, platform::json::CoderOptions::plain()),
                          static_cast<std::int64_t>(input.size())};
}

} // namespace

std::string performClipboard(ClipboardBridge& bridge, const platform::Bytes& input) {
    return performClipboard(bridge, decodedClipboardInput(input));
}

std::string performClipboard(ClipboardBridge& bridge, const ClipboardInput& input) {
    const ClipboardRequest& request = input.request;
    // Stays outside the try block, so a read's refusals and bridge errors reach the caller.
    if (request.op == ClipboardRequest::Operation::read)
        return clipboardRead(bridge, request, input.inputBytes);
    ClipboardWriteResult result;
    // Catches the command's own refusals as well as errors of the bridge call. The reply is still
    // a success document; the agent learns of the failure from `outcome` and `error`.
    try {
        result = clipboardWrite(bridge, request, input.inputBytes);
    } catch (...) {
        result = clipboardWriteFailure(std::current_exception());
    }
    return encodeReply(Success<ClipboardWriteResult>{std::move(result), std::nullopt});
}

ClipboardInput readClipboardRequest(std::int32_t fd) {
    const auto input = readStandardInput(clipboardInputLimit, fd);
    // No value means the input went over the limit. This throws even for a write, because the
    // operation is not known until the input is decoded.
    if (!input)
        throw clipboardRefusal("The encoded clipboard request exceeds 14 MiB.");
    return decodedClipboardInput(*input);
}

std::string nativeClipboard(tovik::bridge::TovikBridgeClient& client, const ClipboardInput& input) {
    ClipboardBridgeClient bridge(client);
    return performClipboard(bridge, input);
}

} // namespace zef::client
