#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnifiedToolOutput.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using testing::failingKey;
using Output = UnifiedToolOutput<ServiceWindowListData>;

const json::CoderOptions kPlain = json::CoderOptions::plain();

ServiceWindowInfo window() {
    ServiceWindowInfo info;
    info.windowID = 7;
    info.title = "a/b";
    info.bounds = platform::Rect(0, 0, 10, 10);
    return info;
}

Output output() {
    return Output(ServiceWindowListData{{window()}, std::nullopt},
                  Output::Summary{"1 window",
                                  std::nullopt,
                                  Output::Status::partial,
                                  {{"windows", 1}, {"hidden", 0}},
                                  {Output::Highlight{"Front", "a/b", Output::HighlightKind::primary}}},
                  Output::Metadata{0.25, {"slow"}, {}});
}

TEST(UnifiedToolOutputTest, CompactJsonKeepsWrittenOrderAndEscapesSlashes) {
    const std::string windowJson = json::encode(window(), kPlain);
    EXPECT_EQ(output().toJSON(false),
              R"({"data":{"windows":[)" + windowJson +
                  R"(]},"summary":{"brief":"1 window","status":"partial","counts":{"hidden":0,"windows":1},)"
                  R"("highlights":[{"label":"Front","value":"a\/b","kind":"primary"}]},)"
                  R"("metadata":{"duration":0.25,"warnings":["slow"],"hints":[]}})");
}

TEST(UnifiedToolOutputTest, PrettyJsonSortsKeysOverSeveralLines) {
    const std::string pretty = output().toJSON(true);
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    const auto data = pretty.find("\"data\"");
    const auto metadata = pretty.find("\"metadata\"");
    const auto summary = pretty.find("\"summary\"");
    EXPECT_LT(data, metadata);
    EXPECT_LT(metadata, summary);
    EXPECT_LT(pretty.find("\"kind\""), pretty.find("\"label\""));
    EXPECT_EQ(json::parse(pretty), json::parse(output().toJSON(false)));
}

TEST(UnifiedToolOutputTest, RoundTripsAndReadsNullDetailAsAbsent) {
    const Output decoded = json::decode<Output>(output().toJSON(false), kPlain);
    EXPECT_EQ(decoded.toJSON(false), output().toJSON(false));

    const auto summary = json::decode<Output::Summary>(
        R"({"brief":"b","detail":null,"status":"failed","counts":{},"highlights":[]})", kPlain);
    EXPECT_FALSE(summary.detail);
    EXPECT_EQ(summary.status, Output::Status::failed);
    EXPECT_EQ(json::encode(summary, kPlain),
              R"({"brief":"b","status":"failed","counts":{},"highlights":[]})");
}

TEST(UnifiedToolOutputTest, DecodingRefusals) {
    using Kind = json::DecodingError::Kind;
    EXPECT_EQ(
        decodingFailure<Output::Summary>(R"({"brief":"b","status":"Partial","counts":{},"highlights":[]})")
            .kind(),
        Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<Output::Highlight>(R"({"label":"l","value":"v","kind":"Info"})").kind(),
              Kind::dataCorrupted);
    EXPECT_EQ(failingKey(decodingFailure<Output::Summary>(R"({"brief":"b","status":"success","counts":{}})")),
              "highlights");
    EXPECT_EQ(decodingFailure<Output::Summary>(
                  R"({"brief":"b","status":"success","counts":{"n":1.5},"highlights":[]})")
                  .kind(),
              Kind::dataCorrupted);
    EXPECT_EQ(failingKey(decodingFailure<Output::Metadata>(R"({"duration":1,"warnings":[]})")), "hints");
    EXPECT_EQ(
        failingKey(decodingFailure<Output>(
            R"({"data":{"windows":[]},"summary":{"brief":"b","status":"success","counts":{},"highlights":[]}})")),
        "metadata");
    EXPECT_EQ(failingKey(decodingFailure<ServiceApplicationListData>("{}")), "applications");
    EXPECT_EQ(failingKey(decodingFailure<ServiceWindowListData>(R"({"targetApplication":null})")), "windows");
}

TEST(ServiceListDataTest, AbsentTargetApplicationIsLeftOut) {
    EXPECT_EQ(json::encode(ServiceWindowListData{{}, std::nullopt}, kPlain), R"({"windows":[]})");
    ServiceApplicationInfo application;
    application.processIdentifier = 501;
    application.name = "Editor";
    const ServiceWindowListData withTarget{{}, application};
    const std::string text = json::encode(withTarget, kPlain);
    EXPECT_EQ(text, R"({"windows":[],"targetApplication":)" + json::encode(application, kPlain) + "}");
    EXPECT_EQ(json::decode<ServiceWindowListData>(text, kPlain).targetApplication, application);
    EXPECT_EQ(json::encode(ServiceApplicationListData{{application}}, kPlain),
              R"({"applications":[)" + json::encode(application, kPlain) + "]}");
}

} // namespace
} // namespace tovik::automation
