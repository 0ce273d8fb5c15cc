#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotInfo.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
namespace json = platform::json;

const Date kAt = Date::fromSecondsSince1970(1'700'000'000);
const std::string kId = "ps1_0123456789abcdef0123456789abcdef";
const std::string kOther = "ps1_ffffffffffffffffffffffffffffffff";

UIElement element(std::string id) {
    UIElement e;
    e.id = std::move(id);
    e.elementId = "element_0";
    e.role = "AXButton";
    e.frame = platform::Rect(10, 20, 300, 200);
    return e;
}

TEST(UIAutomationSnapshotTest, WritesOnlyPresentFieldsWithSortedKeysAndWholeSeconds) {
    UIAutomationSnapshot empty(1, std::nullopt, std::nullopt, std::nullopt, {}, kAt.addingTimeInterval(0.75));
    EXPECT_EQ(json::encode(empty, json::CoderOptions::shared()),
              "{\n  \"lastUpdateTime\" : \"2023-11-14T22:13:20Z\",\n  \"uiMap\" : {},\n  \"version\" : 1\n}");

    UIAutomationSnapshot full(1, 42, "/s.png", std::nullopt, {{"b", element("b")}, {"a", element("a")}}, kAt);
    full.windowBounds = platform::Rect(10, 20, 300, 200);
    full.windowID = 4294967295u;
    full.menuBar = MenuBarData{{MenuBarData::Menu{"File", {MenuBarData::MenuItem{"Open", true, true, "⌘O",
        std::vector<MenuBarData::MenuItem>{{"Recent", false, false, std::nullopt, std::nullopt}}}}, true}}};
    const auto text = json::encode(full, json::CoderOptions::shared());
    EXPECT_LT(text.find("\"a\" :"), text.find("\"b\" :")) << "element keys are sorted too";
    platform::testing::expectJsonEquals(json::encode(full.windowBounds, json::CoderOptions::shared()),
                                        "[[10,20],[300,200]]");
    const auto back = json::decode<UIAutomationSnapshot>(text, json::CoderOptions::shared());
    EXPECT_EQ(back, full) << "the whole record, menus included, survives the round trip";
    EXPECT_EQ(json::decode<UIAutomationSnapshot>(json::encode(empty, json::CoderOptions::shared()),
                                                 json::CoderOptions::shared())
                  .lastUpdateTime,
              kAt) << "the fraction of a second is not kept";
}

TEST(UIAutomationSnapshotTest, ReadingIgnoresExtraKeysTreatsNullAsAbsentAndRefusesBrokenRecords) {
    const std::string base = R"("lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{},"version":7)";
    const auto read = json::decode<UIAutomationSnapshot>("{" + base + R"(,"applicationName":null,"future":1})",
                                                         json::CoderOptions::shared());
    EXPECT_EQ(read.version(), 7);
    EXPECT_FALSE(read.applicationName);
    platform::testing::expectJsonEquals(json::encode(read, json::CoderOptions::shared()), "{" + base + "}");

    const std::string goodElement =
        R"({"id":"a","elementId":"e","role":"r","frame":[[0,0],[1,1]],"isActionable":false,"children":[]})";
    const std::vector<std::string> broken = {
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","version":1})",
        R"({"uiMap":{},"version":1})",
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{}})",
        R"({"lastUpdateTime":1,"uiMap":{},"version":1})",
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{},"version":1,"applicationName":3})",
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{"a":{"id":"a","elementId":"e","role":"r","frame":[[0,0],[1,1]],"isActionable":false}},"version":1})",
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{"a":{"id":"a","elementId":"e","role":"r","isActionable":false,"children":[]}},"version":1})",
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{"a":{"id":"a","elementId":"e","role":"r","frame":[[0,0],[1,1]],"children":[]}},"version":1})",
        R"({"lastUpdateTime":"2023-11-14T22:13:20Z","uiMap":{"a":)" + goodElement +
            R"(,"b":{"id":null}},"version":1})",
    };
    for (const auto& text : broken)
        EXPECT_THROW(json::decode<UIAutomationSnapshot>(text, json::CoderOptions::shared()), json::DecodingError)
            << text;
}

TEST(UIElementTest, OCRSemanticEvidenceIgnoresCaseInAllThreeTexts) {
    UIElement e = element("OCR_1");
    e.role = "axstatictext";
    e.description = "Ocr";
    EXPECT_TRUE(e.isOCRSemanticEvidence());
    auto noDescription = e;
    noDescription.description.reset();
    auto actionable = e;
    actionable.isActionable = true;
    auto otherId = e;
    otherId.id = "text_1";
    auto staticText = e;
    staticText.role = "STATICTEXT";
    EXPECT_FALSE(noDescription.isOCRSemanticEvidence());
    EXPECT_FALSE(actionable.isOCRSemanticEvidence());
    EXPECT_FALSE(otherId.isOCRSemanticEvidence());
    EXPECT_TRUE(staticText.isOCRSemanticEvidence());
}

TEST(SnapshotErrorTest, DescriptionsAreExact) {
    const std::vector<std::pair<SnapshotError, std::string>> cases = {
        {SnapshotError::invalidSnapshotReference("x"),
         "Invalid snapshot reference 'x'; expected ps1_ followed by 32 lowercase hexadecimal digits"},
        {SnapshotError::versionMismatch(2, 1), "Snapshot version mismatch (found: 2, expected: 1)"},
        {SnapshotError::storageError("disk"), "Storage error: disk"},
        {SnapshotError::snapshotNotFound(), "Snapshot not found or expired"},
        {SnapshotError::noValidSnapshotFound(), "No valid snapshot found. Create a new snapshot first."},
        {SnapshotError::corruptedData(), "Snapshot data is corrupted"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.localizedDescription(), text);
        EXPECT_FALSE(error.failureReason());
        EXPECT_FALSE(error.recoverySuggestion());
    }
}

TEST(SnapshotContractRecordsTest, LeaseAndListingRowRoundTripAndRequireTheirKeys) {
    const SnapshotMutationLease lease{kId, *platform::UUID::make("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")};
    const auto text = json::encode(lease, json::CoderOptions::shared());
    EXPECT_NE(text.find("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), std::string::npos) << "written upper-case";
    EXPECT_EQ(json::decode<SnapshotMutationLease>(text, json::CoderOptions::shared()), lease);
    EXPECT_EQ(json::decode<SnapshotMutationLease>(
                  R"({"snapshotId":")" + kId + R"(","token":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","x":1})",
                  json::CoderOptions::shared()),
              lease) << "any case reads and compares by value";
    EXPECT_THROW(json::decode<SnapshotMutationLease>(R"({"snapshotId":"a"})", json::CoderOptions::shared()),
                 json::DecodingError);

    const SnapshotInfo row{kId, 12, kAt, kAt.addingTimeInterval(5), 0, 2, true};
    EXPECT_EQ(json::decode<SnapshotInfo>(json::encode(row, json::CoderOptions::bridge()), json::CoderOptions::bridge()),
              row);
    EXPECT_THROW(json::decode<SnapshotInfo>(R"({"id":"a","processId":1,"createdAt":"2023-11-14T22:13:20Z",)"
                                            R"("lastAccessedAt":"2023-11-14T22:13:20Z","sizeInBytes":0,)"
                                            R"("screenshotCount":0})",
                                            json::CoderOptions::bridge()),
                 json::DecodingError);
}

std::string storageMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const SnapshotError& error) {
        if (const auto* storage = error.as<SnapshotError::StorageError>())
            return storage->message;
        return "other snapshot error";
    }
    return "no error";
}

TEST(SnapshotManagerProtocolTest, DefaultsAnswerNothingAndRefuseWithTheirTexts) {
    testing::MinimalSnapshotStore store(kId);
    EXPECT_FALSE(store.supportsImplicitLatestSnapshotInvalidation() || store.copiesScreenshotArtifactsIntoStorage() ||
                 store.supportsAtomicObservationSnapshotPublication() || store.supportsSnapshotMutationLeases() ||
                 store.supportsExplicitSnapshotPublication() || store.supportsProducerBoundSnapshotReferences());
    EXPECT_FALSE(store.effectiveImplicitLatestInvalidationWatermark());
    EXPECT_FALSE(store.getPersistedSnapshotMapPath(kId));
    EXPECT_EQ(store.createSnapshot(kAt), kId);
    EXPECT_FALSE(store.invalidateImplicitLatestSnapshot(kAt));
    EXPECT_FALSE(store.invalidateImplicitLatestSnapshot(kAt, kId));
    EXPECT_FALSE(store.invalidateImplicitLatestSnapshot(kAt, kId, kAt));
    EXPECT_EQ(storageMessage([&] { store.createExplicitSnapshot(); }),
              "This snapshot manager does not support explicit-reference-only snapshots");
    EXPECT_EQ(storageMessage([&] { store.storeObservationSnapshot({}); }),
              "This snapshot manager does not support atomic observation publication");
    EXPECT_EQ(storageMessage([&] { store.beginSnapshotMutation(kId); }),
              "This snapshot manager does not support fail-closed mutation leases");
    EXPECT_EQ(storageMessage([&] { store.finishSnapshotMutation({kId, {}}, true); }),
              "This snapshot manager does not support fail-closed mutation leases");
    EXPECT_FALSE(store.ownsSnapshot(kId));
    for (const std::string bad : {"ps1_0123456789ABCDEF0123456789ABCDEF", "ps1_0123"})
        EXPECT_THROW(store.ownsSnapshot(bad), SnapshotError) << bad;
}

TEST(SnapshotPublicationBindingTest, RefusesTheFirstForeignReferenceInOrder) {
    ElementDetectionResult result{kId, "", {}, DetectionMetadata(0, 0, "m", {}, std::nullopt, false)};
    CaptureCoordinateContext unnamed;
    CaptureCoordinateContext foreign;
    foreign.referenceID = kOther;
    result.metadata.captureCoordinateContext = unnamed;
    EXPECT_NO_THROW(SnapshotPublicationBinding::validate(kId, result, unnamed)) << "an unnamed context passes";
    EXPECT_EQ(storageMessage([&] { SnapshotPublicationBinding::validate(kId, std::nullopt, foreign); }),
              "Capture coordinate reference '" + kOther + "' does not match owned snapshot '" + kId + "'");
    EXPECT_EQ(storageMessage([&] {
                  auto other = result;
                  other.metadata.captureCoordinateContext = foreign;
                  SnapshotPublicationBinding::validate(kId, other, std::nullopt);
              }),
              "Detection coordinate reference '" + kOther + "' does not match owned snapshot '" + kId + "'");
    EXPECT_EQ(storageMessage([&] {
                  auto other = result;
                  other.snapshotId = kOther;
                  SnapshotPublicationBinding::validate(kId, other, std::nullopt);
              }),
              "Detection result snapshot '" + kOther + "' does not match owned snapshot '" + kId + "'");
    EXPECT_THROW(SnapshotPublicationBinding::validate("ps1_x", std::nullopt, std::nullopt), SnapshotError);
}

} // namespace
} // namespace tovik::automation
