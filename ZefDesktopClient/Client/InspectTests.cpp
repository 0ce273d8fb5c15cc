// The `inspect` command against a scripted host that attests its listener and signs a receipt for
// every reply, naming the target its own attribution gives the reply.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "ZefDesktopClient/Client/Client.hpp"
#include "ZefDesktopClient/Client/ClientError.hpp"
#include "ZefDesktopClient/Client/Failure.hpp"

namespace zef::client {
namespace {

namespace bridge = tovik::bridge;
namespace automation = tovik::automation;
using automation::DesktopObservationResult;
using platform::testing::expectJsonEquals;

// Window 42 of process 812, as the host's observation of it reports.
const platform::Rect kWindowBounds = bridge::fakes::kObservedBounds;
const automation::WindowMutationIdentity kWindow = bridge::fakes::kObservedWindow;

// The member `key` of a reply object (null when missing), and its text, number or JSON.
const platform::json::Value& at(const platform::json::Value& object, std::string_view key) {
    // Static, because the function returns a reference: a local value would be gone when the
    // caller reads it. A found member is a reference into `object`, which therefore has to outlive
    // its use.
    static const platform::json::Value none;
    const auto* found = object.find(key);
    return found != nullptr ? *found : none;
}
std::string text(const platform::json::Value& object, std::string_view key) {
    const auto* found = at(object, key).asString();
    return found != nullptr ? *found : "<none>";
}
std::int64_t integer(const platform::json::Value& object, std::string_view key) {
    const auto& value = at(object, key);
    // A parsed number may be held as signed or unsigned, so both are tried. The -1 for anything
    // else keeps a missing count apart from a real 0.
    if (const auto* found = value.asInteger()) return *found;
    if (const auto* found = value.asUnsignedInteger()) return static_cast<std::int64_t>(*found);
    return -1;
}
std::string jsonOf(const platform::json::Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

std::string fileContents(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

automation::DetectedElement detected(std::string id, tovik::ElementType type, platform::Rect bounds,
                                     std::optional<std::string> label = std::nullopt,
                                     std::optional<std::string> value = std::nullopt,
                                     std::optional<bool> selected = std::nullopt) {
    // Each element is enabled and carries the same single attribute; label, value and selection
    // stay empty unless given, which lets a test see that absent members are left out of the
    // reply.
    return automation::DetectedElement{std::move(id), type,     std::move(label), std::move(value), bounds, true,
                                       selected,      {{"AXRole", "AXRole"}}};
}

// The exact window the host's attribution names.
automation::DesktopTargetIdentity exactWindow(automation::WindowMutationIdentity identity = kWindow) {
    // The bounds stay the same whatever identity is passed, so a test that varies the identity
    // changes nothing else about the target.
    return automation::DesktopTargetIdentity(automation::UIAutomationTarget::ExactWindow(identity, kWindowBounds, std::nullopt));
}

// Runs the command over a signed exchange. A test builds a host result with observed(), completes
// it with digested(), and passes it to run(), which returns the printed document and keeps the
// request in `sent`. Googletest makes a new fixture for each test, so the path starts out empty
// every time.
class Inspect : public bridge::testing::SignedOperationsTest {
protected:
    void SetUp() override {
        // Both features are offered, so neither mode is turned away by the client before it sends;
        // InspectWithoutFreshTree leaves the second one out.
        negotiateSigning({"desktopObservationInlinePixels", "desktopObservationFreshAccessibilityTree"});
    }

    // What a consistent host answers for `mode` with `pixels` inline, before digesting.
    DesktopObservationResult observed(InspectionMode mode, const std::string& pixels = "PNG pixels") const {
        using namespace automation;
        const bool accessibility = mode == InspectionMode::accessibility;
        DesktopObservationResult result = bridge::fakes::observedWindow42(pixels);
        // This span is looked up by name in the printed timings, to show that the host's timings
        // reach the document.
        result.timings.spans.push_back(ObservationSpan{"capture.window", 12.5, {{"success", "true"}}});
        // A pixels result ends here, without elements or a published snapshot, because
        // inspectionReply refuses a pixels reply that has either.
        if (!accessibility) return result;
        // The context starts as a copy of the target's own and then repeats what the request asks
        // for: no web focus, no menu bar, the same traversal budget and a fresh tree. The
        // request's side of these values is asserted in the accessibility test.
        WindowContext detectionContext = *result.target.detectionContext();
        detectionContext.shouldFocusWebContent = false;
        detectionContext.includeMenuBarElements = false;
        detectionContext.traversalBudget = AXTraversalBudget{15, 200, 100};
        detectionContext.requiresFreshAccessibilityTree = true;
        // Three elements are listed while the metadata below counts 4, so a reply that counted the
        // list itself would print 3 and fail the test.
        DetectedElements elements;
        // The ids run against the order of the groups: the button is elem_2 and the text field
        // elem_1, so sorting by id would give a different list from the expected one.
        elements.buttons = {detected("elem_2", tovik::ElementType::button, platform::Rect(624, 130, 96, 28), "Save")};
        elements.textFields = {
            detected("elem_1", tovik::ElementType::textField, platform::Rect(132, 130, 480, 28), std::nullopt,
                     "Hello world", false)};
        // The width is negative: the element starts at x 840 and reaches left to 144. In the reply
        // the x stays 840 and the width becomes 696.
        elements.other = {detected("elem_3", tovik::ElementType::staticText, platform::Rect(840, 166, -696, 20))};
        // The detector counted the window too; the count is its own.
        result.elements = ElementDetectionResult{snapshotID, raw, elements,
                                                 DetectionMetadata(0.2, 4, "Ulmark", {}, detectionContext, false)};
        // Naming the raw file here is what makes digested() write one at that path.
        result.files.rawScreenshotPath = raw;
        result.files.publishedSnapshotID = snapshotID;
        return result;
    }

    // Runs the command against one signed reply carrying `result` and naming `handled` as its target.
    std::string run(InspectionMode mode, const DesktopObservationResult& result,
                    std::optional<automation::DesktopTargetIdentity> handled = exactWindow()) {
        std::string document;
        // signedExchange calls the lambda while its scripted reply is waiting and hands back the
        // request the client made, which is unpacked into `sent`. `document` is filled during that
        // call, so it can be returned only after it.
        sent = signedExchange(
                   SignedReply{bridge::TovikBridgeResponse::desktopObservation(result), std::nullopt, std::move(handled)},
                   [&] { document = Client::inspect(*client, 812, 42, path, mode); })
                   .as<bridge::TovikBridgeRequest::DesktopObservation>()
                   ->value;
        return document;
    }


    // The host writes its raw screenshot where the request asked before it answers.
    DesktopObservationResult digested(const DesktopObservationResult& result) const {
        // The bytes differ from the inline "PNG pixels" on purpose of comparison: finding the
        // latter at the path afterwards proves the client put them there.
        if (result.files.rawScreenshotPath)
            platform::fs::writeFileAtomically(*result.files.rawScreenshotPath, platform::bytesOf("raw file"));
        // The digest covers the captured content as it is now, so this comes last; image bytes
        // changed afterwards no longer match it.
        return result.attestingCaptureContent();
    }

    const std::string path = temp.path("shot.png");
    // Initialised from `path`, so it has to be declared after it: members are set up in the order
    // of their declaration.
    const std::string raw = path;
    const std::string snapshotID = "ps1_0123456789abcdef0123456789abcdef";
    // Empty until run() has completed an exchange, so the tests assert that it is set before they
    // read it.
    std::optional<automation::DesktopObservationRequest> sent;
};

TEST_F(Inspect, PixelsModeIsReadOnlyAndCarriesTheNote) {
    const std::string document = run(InspectionMode::pixels, digested(observed(InspectionMode::pixels)));
    ASSERT_TRUE(sent);
    // Pixels mode asks for no detection and no snapshot, but still for the image inline, since the
    // inline bytes are what the client checks and writes.
    EXPECT_EQ(sent->detection.mode, automation::DetectionMode::none);
    EXPECT_FALSE(sent->detection.requiresFreshAccessibilityTree);
    EXPECT_FALSE(sent->output.saveSnapshot);
    EXPECT_TRUE(sent->output.includeImageData);

    const auto parsed = platform::json::parse(document);
    const auto& data = at(parsed, "data");
    EXPECT_EQ(text(data, "inspection_mode"), std::string("pixels"));
    EXPECT_EQ(text(data, "note"),
              std::string("Read-only pixels: no Accessibility elements or reusable action snapshot. Inspect with "
                          "accessibility mode before acting."));
    // The count and the list are printed even when there is nothing in them, as 0 and [], while
    // the snapshot id and the detection metadata are left out altogether.
    EXPECT_EQ(integer(data, "element_count"), 0);
    EXPECT_TRUE(at(data, "ui_elements").asArray()->empty());
    EXPECT_FALSE((data.find("snapshot_id") != nullptr));
    EXPECT_FALSE((data.find("detection_metadata") != nullptr));
    EXPECT_EQ(fileContents(path), "PNG pixels");
}

TEST_F(Inspect, AccessibilityModeAsksForTheExactWindowAndPrintsItsProvenElements) {
    const std::string document =
        run(InspectionMode::accessibility, digested(observed(InspectionMode::accessibility)));
    ASSERT_TRUE(sent);
    // The window is requested by process and id together, so the request itself cannot settle on
    // another window of the process.
    const auto* target = sent->target.as<automation::DesktopObservationTargetRequest::Pid>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->processIdentifier, 812);
    EXPECT_EQ(target->window, automation::WindowSelection::id(42));
    EXPECT_EQ(sent->capture.engine, automation::CaptureEnginePreference::auto_);
    EXPECT_EQ(sent->capture.scale, automation::CaptureScalePreference::logical1x);
    EXPECT_EQ(sent->capture.focus, automation::CaptureFocus::background);
    EXPECT_EQ(sent->capture.visualizerMode, automation::CaptureVisualizerMode::none);
    EXPECT_FALSE(sent->capture.includeMenuBar);
    EXPECT_FALSE(sent->capture.roi);
    EXPECT_EQ(sent->detection.mode, automation::DetectionMode::accessibility);
    EXPECT_FALSE(sent->detection.allowWebFocusFallback);
    EXPECT_FALSE(sent->detection.includeMenuBarElements);
    EXPECT_FALSE(sent->detection.preferOCR);
    // The same three numbers as in observed(); both places have to change together for the
    // scripted host to remain consistent with the request.
    EXPECT_EQ(sent->detection.traversalBudget, (automation::AXTraversalBudget{15, 200, 100}));
    EXPECT_TRUE(sent->detection.requiresFreshAccessibilityTree);
    EXPECT_EQ(sent->output.path, path);
    EXPECT_EQ(sent->output.format, automation::ImageFormat::png);
    // The host is not asked to keep a raw screenshot: the file the user gets is written from the
    // inline image.
    EXPECT_FALSE(sent->output.saveRawScreenshot);
    EXPECT_FALSE(sent->output.saveAnnotatedScreenshot);
    // Unlike pixels mode, this mode asks for a snapshot, and passes no id of its own, so the id
    // printed is the one in the host's result.
    EXPECT_TRUE(sent->output.saveSnapshot);
    EXPECT_FALSE(sent->output.snapshotID);
    EXPECT_TRUE(sent->output.includeImageData);
    // The detection limit of 15 lies within the overall limit of 20, which leaves time for the
    // rest of the observation.
    EXPECT_EQ(sent->timeout.overall, 20);
    EXPECT_EQ(sent->timeout.detection, 15);
    EXPECT_FALSE(sent->timeout.ocr);

    const auto parsed = platform::json::parse(document);
    EXPECT_EQ(at(parsed, "success"), platform::json::Value(true));
    const auto& data = at(parsed, "data");
    EXPECT_EQ(text(data, "inspection_mode"), std::string("accessibility"));
    EXPECT_EQ(data.find("note"), nullptr);
    EXPECT_EQ(text(data, "application_name"), std::string("Notes"));
    EXPECT_EQ(text(data, "window_title"), std::string("Untitled"));
    EXPECT_EQ(text(data, "snapshot_id"), snapshotID);
    // The detector's own count, not the four listed.
    EXPECT_EQ(integer(data, "element_count"), 4);
    // Groups in their fixed order; what an element lacks is left out, a negative extent made positive.
    expectJsonEquals(
        jsonOf(at(data, "ui_elements")),
        R"([{"id":"elem_2","role":"button","label":"Save","bounds":{"x":624,"y":130,"width":96,"height":28},
                          "is_enabled":true,"attributes":{"AXRole":"AXRole"}},
                         {"id":"elem_1","role":"textField","value":"Hello world",
                          "bounds":{"x":132,"y":130,"width":480,"height":28},"is_enabled":true,"is_selected":false,
                          "attributes":{"AXRole":"AXRole"}},
                         {"id":"elem_3","role":"staticText","bounds":{"x":840,"y":166,"width":696,"height":20},
                          "is_enabled":true,"attributes":{"AXRole":"AXRole"}}])");
    // Without the detector's context, the capture's own, which names no snapshot.
    const auto& context = at(data, "coordinate_context");
    EXPECT_EQ(context.find("reference_id"), nullptr) << jsonOf(context);
    // The first pair is the origin and the second the size. The image size equals that second
    // pair, 720 by 520, as the request asked for the logical1x scale.
    expectJsonEquals(jsonOf(at(context, "logical_bounds")), "[[120,90],[720,520]]");
    expectJsonEquals(jsonOf(at(context, "delivered_image_size")), "[720,520]");
    EXPECT_EQ(integer(at(data, "detection_metadata"), "elementCount"), 4);
    EXPECT_NE(data.find("diagnostics"), nullptr);
    EXPECT_EQ(text(at(at(data, "timings"), "spans").asArray()->at(0), "name"), std::string("capture.window"));
    // The start identity is printed as a decimal string, so a JSON reader that holds numbers as
    // doubles cannot round a large one.
    expectJsonEquals(jsonOf(at(parsed, "target_receipt")),
                     R"({"pid":812,"window_id":42,"process_start_identity_decimal":"777"})");
    // The proven pixels replaced the host's own file at the path.
    EXPECT_EQ(fileContents(path), "PNG pixels");
    // The mask drops the file type bits that st_mode also holds; what remains must be read and
    // write for the owner alone.
    struct stat written {};
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0600u);
}

// A host that offers inline pixels but cannot observe a fresh accessibility tree.
// A host that could not observe the window answers with its failure; the agent reads the
// host's code, and the outcome tells it whether a retry is safe and whether anything happened.
TEST_F(Inspect, AHostsFailedObservationReachesTheAgentWithItsCodeAndRetrySafety) {
    struct Case {
        const char* name;
        bridge::TovikBridgeErrorCode code;
        const char* codeText;
        tovik::DesktopActionFailure failure;
        bool retrySafe;
        bool mayHaveCompleted;
    };
    // The two rows are opposites. A refusal happened before anything was dispatched, so a retry is
    // allowed; an indeterminate outcome may have taken effect, so retry_safe is false and the
    // completion flag appears.
    const Case cases[] = {
        {"hung application", bridge::TovikBridgeErrorCode::timeout, "timeout",
         tovik::DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                              "Operation timed out: Application PID 812 did not answer within 0.25s",
                                              std::nullopt, std::nullopt),
         true, false},
        {"capture lost after it began", bridge::TovikBridgeErrorCode::internalError, "internalError",
         tovik::DesktopActionFailure::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                    Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                                                    "The capture did not report back", std::nullopt, std::nullopt)
             .attributed(automation::actionTargetReceipt(exactWindow())),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::exception_ptr error;
        signedExchange(SignedReply{bridge::TovikBridgeResponse::error(bridge::TovikBridgeErrorEnvelope(c.code, c.failure)),
                                  std::nullopt, exactWindow()},
                       [&] {
                           // The error is caught inside the lambda so that signedExchange can
                           // finish its side of the exchange. It is kept as an exception_ptr,
                           // which is the form failureDocument takes.
                           try {
                               (void)Client::inspect(*client, 812, 42, path, InspectionMode::accessibility);
                           } catch (...) {
                               error = std::current_exception();
                           }
                       });
        ASSERT_TRUE(error);
        const std::string document = failureDocument(error);
        const auto printed = platform::json::parse(document);
        const auto& reported = at(printed, "error");
        EXPECT_EQ(text(reported, "code"), c.codeText) << document;
        EXPECT_EQ(text(reported, "message"), c.failure.message()) << document;
        const auto& outcome = at(reported, "actionOutcome");
        const auto* retrySafe = outcome.find("retry_safe");
        const auto* dispatched = outcome.find("mutation_dispatched");
        // Checked with ASSERT, because the comparisons below dereference both pointers.
        ASSERT_TRUE(retrySafe != nullptr && retrySafe->asBool() != nullptr) << document;
        ASSERT_TRUE(dispatched != nullptr && dispatched->asBool() != nullptr) << document;
        EXPECT_EQ(*retrySafe->asBool(), c.retrySafe) << document;
        // One expectation serves two members: mutation_dispatched is always printed, as true or
        // false, while operationMayHaveCompleted is present only when it is true.
        EXPECT_EQ(*dispatched->asBool(), c.mayHaveCompleted) << document;
        EXPECT_EQ(reported.find("operationMayHaveCompleted") != nullptr, c.mayHaveCompleted) << document;
        // access() gives 0 for an existing file, so any other result means none was written. Both
        // rows share the path, and a file left by the first would fail the second.
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a screenshot was written";
    }
}

// Its SetUp replaces the one of Inspect without calling it, so the session is negotiated with
// inline pixels only and the fresh tree stays unsupported.
class InspectWithoutFreshTree : public Inspect {
protected:
    void SetUp() override { negotiateSigning({"desktopObservationInlinePixels"}); }
};

TEST_F(InspectWithoutFreshTree, AnAccessibilityInspectionIsRefusedBeforeAnythingIsSent) {
    // Nothing listens after the handshake: only the client's own gate can have answered.
    const auto error = thrown<bridge::TovikBridgeErrorEnvelope>(
        [&] { (void)Client::inspect(*client, 812, 42, path, InspectionMode::accessibility); });
    // The expected message names the feature that was not negotiated, so it also shows which of
    // the two requirements stopped the command.
    EXPECT_EQ(error.errorCode(), bridge::TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(error.message(), "Bridge host does not advertise desktopObservationFreshAccessibilityTree. "
                               "Update and relaunch the host before requesting a fresh observation.");
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a screenshot was written";
}

// What the command makes of an observation once the bridge call has returned it.
class InspectReply : public Inspect {
protected:
    using Observed = automation::UIAutomationActionResult<DesktopObservationResult>;

    // Calls inspectionReply directly with a result made by hand, so a test can give it
    // combinations of target, digest and files without scripting an exchange.
    std::string reply(const DesktopObservationResult& result, InspectionMode mode,
                      std::optional<automation::DesktopTargetIdentity> target = exactWindow()) {
        return Client::inspectionReply(Observed(result, std::nullopt, std::move(target)), 812, 42, path, mode);
    }

    // The error the reply ends with; nothing is written.
    template <typename E>
    E refused(const DesktopObservationResult& result, InspectionMode mode,
              std::optional<automation::DesktopTargetIdentity> target = exactWindow()) {
        // Returns the caught error for comparison and also checks that no file stands at the path.
        // A test must therefore make its refused calls before the first reply that succeeds,
        // because that one leaves a screenshot behind.
        E error = thrown<E>([&] { (void)reply(result, mode, std::move(target)); });
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a screenshot was written";
        return error;
    }

    // Attests the result without writing a host file, unlike digested(), so the path stays empty
    // until the client writes.
    DesktopObservationResult pixels(const std::string& image = "PNG pixels") const {
        return observed(InspectionMode::pixels, image).attestingCaptureContent();
    }
};

TEST_F(InspectReply, OnlyTheRequestedWindowOfTheRequestedProcessIsAccepted) {
    struct Case {
        const char* name;
        std::optional<automation::DesktopTargetIdentity> target;
    };
    // The last two rows each differ from the accepted target in a single number, 43 for 42 and 813
    // for 812, so neither the window nor the process alone is enough to pass.
    const Case cases[] = {
        {"no target identity", std::nullopt},
        {"the process without a window", automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{812, 777})},
        {"another window of the process", exactWindow({43, 812, 777, kWindowBounds, false})},
        {"another process's window 42", exactWindow({42, 813, 777, kWindowBounds, false})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused<ClientError>(pixels(), InspectionMode::pixels, c.target), ClientError::target());
    }
    // The start identity is not compared: it is reported as the host observed it.
    const auto document = reply(pixels(), InspectionMode::pixels, exactWindow({42, 812, 9, kWindowBounds, false}));
    // The parsed value is a temporary and at() returns a reference into it; that holds because
    // jsonOf makes its string before the full expression ends.
    expectJsonEquals(jsonOf(at(platform::json::parse(document), "target_receipt")),
                     R"({"pid":812,"window_id":42,"process_start_identity_decimal":"9"})");
}

TEST_F(InspectReply, PixelsModeRefusesElementsOrASnapshotItDidNotAskFor) {
    auto withSnapshot = pixels();
    // Changed after the digest was made, yet the error expected is the one about pixels mode and
    // not a digest mismatch.
    withSnapshot.files.publishedSnapshotID = snapshotID;
    auto withElements = pixels();
    withElements.elements = observed(InspectionMode::accessibility).elements;
    EXPECT_EQ(refused<ClientError>(withSnapshot, InspectionMode::pixels), ClientError::pixels());
    EXPECT_EQ(refused<ClientError>(withElements, InspectionMode::pixels), ClientError::pixels());
    // Accessibility mode makes no such demand: what is missing is left out.
    const auto document = reply(pixels(), InspectionMode::accessibility);
    // The same result that is accepted in pixels mode, now printed in accessibility mode: no
    // elements give an empty list and a count of 0, not an error.
    const auto parsed = platform::json::parse(document);
    const auto& data = at(parsed, "data");
    EXPECT_FALSE((data.find("snapshot_id") != nullptr));
    EXPECT_TRUE(at(data, "ui_elements").asArray()->empty());
    EXPECT_EQ(integer(data, "element_count"), 0);
}

TEST_F(InspectReply, ThePixelsMustMatchTheSignedDigestInEitherCase) {
    using VerificationError = automation::DesktopObservationContentVerificationError;
    // observed() alone does not attest its content, so this result has no digest at all, which has
    // an error of its own.
    auto missing = observed(InspectionMode::pixels);
    EXPECT_EQ(refused<VerificationError>(missing, InspectionMode::pixels).localizedDescription(),
              "Desktop observation omitted its capture-content digest.");
    auto altered = pixels();
    // The replacement has the same ten bytes in length and differs only in the last one, so a
    // comparison of sizes would not notice it.
    altered.capture.imageData = platform::bytesOf("PNG pixelz");
    EXPECT_EQ(refused<VerificationError>(altered, InspectionMode::pixels).localizedDescription(),
              "Desktop observation content no longer matches its signed digest.");
    auto shortDigest = pixels();
    // Leaves 63 of the 64 hex digits of a SHA-256 value: a digest that matches as far as it goes
    // must still be refused.
    shortDigest.captureContentDigest->captureImageSHA256.pop_back();
    EXPECT_EQ(refused<VerificationError>(shortDigest, InspectionMode::pixels).localizedDescription(),
              "Desktop observation content no longer matches its signed digest.");

    auto upper = pixels();
    // Only the letters a to f change, and the digest stays the same number. The cast to unsigned
    // char is needed because toupper is undefined for negative values other than EOF.
    for (char& c : upper.captureContentDigest->captureImageSHA256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(reply(upper, InspectionMode::pixels).empty());
    EXPECT_EQ(fileContents(path), "PNG pixels");
}

TEST_F(InspectReply, AnEmptyOrOversizedScreenshotIsRefusedAndTheLimitItselfIsWritten) {
    // The empty image is attested too, so its digest is in order and the error expected is the one
    // about the image.
    EXPECT_EQ(refused<ClientError>(pixels(""), InspectionMode::pixels), ClientError::image());
    // The limit is 32 * 1024 * 1024 = 33554432 bytes and is inclusive: one byte more is refused,
    // exactly this many are written. The refused calls come first because refused() expects an
    // empty path.
    const std::string limit(33554432, 'p');
    EXPECT_EQ(refused<ClientError>(pixels(limit + "p"), InspectionMode::pixels), ClientError::image());
    EXPECT_FALSE(reply(pixels(limit), InspectionMode::pixels).empty());
    EXPECT_EQ(fileContents(path).size(), limit.size());
}

TEST_F(InspectReply, AFileThatCannotBeWrittenFailsWithTheWriteError) {
    std::ofstream(temp.path("file")) << "a file, no folder";
    // The parent of this path is an ordinary file, so no folder can be made there and the write
    // has to fail. The last check shows that the file was not replaced by a folder.
    const std::string unwritable = temp.path("file/shot.png");
    EXPECT_THROW((void)Client::inspectionReply(InspectReply::Observed(pixels(), std::nullopt, exactWindow()), 812, 42,
                                               unwritable, InspectionMode::pixels),
                 platform::Error);
    EXPECT_EQ(fileContents(temp.path("file")), "a file, no folder");
}

TEST_F(InspectReply, TheScreenshotIsOneFileAtThePathTheReplyNames) {
    // Uses lstat, so a link would give its own inode and not that of its target. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    const auto inode = [](const std::string& file) {
        struct stat status {};
        EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
        return status.st_ino;
    };
    // The host wrote exactly these pixels there: its file stays, written once.
    auto written = pixels();
    // Host and client agree in full here: the result names the path and the file there already
    // holds the attested bytes.
    written.files.rawScreenshotPath = path;
    platform::fs::writeFileAtomically(path, platform::bytesOf("PNG pixels"));
    const auto hosts = inode(path);
    const auto document = platform::json::parse(reply(written, InspectionMode::pixels));
    EXPECT_EQ(text(at(document, "data"), "screenshot_path"), path);
    // The same inode shows that the file was not swapped for a new one holding equal content.
    EXPECT_EQ(inode(path), hosts);
    EXPECT_EQ(fileContents(path), "PNG pixels");

    // Other bytes there, or a file the host does not name, are replaced by the proven pixels.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        auto other = pixels();
        if (named)
            other.files.rawScreenshotPath = path;
        // Each pass breaks one of the two conditions: the first names the file but holds a
        // different last byte, the second holds the right bytes but is not named by the result.
        // Either is enough for the file to be replaced.
        platform::fs::writeFileAtomically(path, platform::bytesOf(named ? "PNG pixelz" : "PNG pixels"));
        const auto before = inode(path);
        (void)reply(other, InspectionMode::pixels);
        // A different inode shows that another file took the name, rather than the old one being
        // rewritten in place.
        EXPECT_NE(inode(path), before);
        EXPECT_EQ(fileContents(path), "PNG pixels");
    }

    // A link there is replaced, never followed; missing folders are made private to the user.
    std::ofstream(temp.path("victim")) << "IMPORTANT USER DATA";
    // symlink fails when the name is taken, so the screenshot of the previous pass has to go
    // first.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(temp.path("victim").c_str(), path.c_str()), 0);
    auto linked = pixels();
    linked.files.rawScreenshotPath = path;
    (void)reply(linked, InspectionMode::pixels);
    // Writing through the link would have changed this file; it keeps its text while the name of
    // the link now yields the pixels.
    EXPECT_EQ(fileContents(temp.path("victim")), "IMPORTANT USER DATA");
    EXPECT_EQ(fileContents(path), "PNG pixels");
    // Two levels of folders are absent here, and the name has no extension: the file is expected
    // under exactly this name, with no ".png" added.
    const std::string nested = temp.path("new/sub/shot");
    (void)Client::inspectionReply(Observed(pixels(), std::nullopt, exactWindow()), 812, 42, nested,
                                  InspectionMode::pixels);
    EXPECT_EQ(fileContents(nested), "PNG pixels");
    struct stat folder {};
    ASSERT_EQ(::stat(temp.path("new/sub").c_str(), &folder), 0);
    // For a folder 0700 lets only its owner list or enter it, to go with the owner-only mode of
    // the screenshot itself.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(InspectReply, TheDetectorsCoordinateContextIsPrintedWhenItHasOne) {
    auto result = observed(InspectionMode::accessibility);
    automation::CaptureCoordinateContext context(result.capture.metadata, snapshotID);
    // Set before digested() is called, so that the result is complete when it is attested. Only an
    // accessibility result has `elements` to reach through here.
    result.elements->metadata.captureCoordinateContext = context;
    const auto document = reply(digested(result), InspectionMode::accessibility);
    const auto parsed = platform::json::parse(document);
    const auto& data = at(parsed, "data");
    // The id shows which context was printed: the capture's own context has no reference_id, as
    // the accessibility test checks, while this one was built with the snapshot's id.
    EXPECT_EQ(text(at(data, "coordinate_context"), "reference_id"), snapshotID);
}

} // namespace
} // namespace zef::client
