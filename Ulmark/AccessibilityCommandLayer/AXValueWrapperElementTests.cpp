#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;
using AV = AttributeValue;

class AXValueWrapperElementTest : public ::testing::Test {
protected:
    AXValueWrapperElementTest() : backends_(desktop.backends()), editor_(desktop.launch(platform::testing::editorApp())) {}

    Element node(const std::string& name) const { return Element(*desktop.element(editor_, name)); }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor_;
};

TEST_F(AXValueWrapperElementTest, ElementsBecomeTheirRawDescriptionInAPlaceholder) {
    testing::outsideEveryDomain([&] {
        // The raw description names the role only, whatever the title.
        EXPECT_EQ(AXValueWrapper(node("fill")).anyValue, AV::string("<Element_RS: Role: AXButton>"));
        EXPECT_EQ(platform::json::encode(AXValueWrapper(std::vector<Element>{node("group"), node("field")}),
                                         platform::json::CoderOptions::plain()),
                  R"({"anyValue":["<Element_RS: Role: AXGroup>","<Element_RS: Role: AXTextField>"]})");
        EXPECT_EQ(AXValueWrapper(std::vector<Element>{}).anyValue, AV::array({}));
    });
}

TEST_F(AXValueWrapperElementTest, LogsWhatItWasGiven) {
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] { (void)AXValueWrapper(std::vector<Element>{node("fill")}); });
    const std::vector<std::string> expected = {
        "AXVW.init: OrigType='Array<Element>', Val=[<Element_RS: Role: AXButton>]",
        "AXVW.init: UnwrappedType='Array'",
        "AXVW.init: Detected Array. Count: 1",
    };
    std::vector<std::string> wrapperLines;
    for (const auto& message : capture.messages()) {
        if (message.rfind("AXVW.init:", 0) == 0)
            wrapperLines.push_back(message);
    }
    EXPECT_EQ(wrapperLines, expected);
}

} // namespace
} // namespace ulmark
