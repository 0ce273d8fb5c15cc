#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ValueBox;
using platform::ax::ElementRef;
using platform::testing::Desktop;
using testing::LoggedLine;
using testing::ScopedAXLogCapture;
using Stored = std::map<std::string, AttributeValue>;

// One window holding a "probe" element whose attributes cover every value type the platform
// hands out, and an "other" element to point at.
Desktop::AppSpec probeApp() {
    Desktop::NodeSpec probe;
    probe.name = "probe";
    probe.role = "AXGroup";
    probe.title = "Probe";
    probe.frame = platform::Rect(10, 20, 30, 40);
    probe.attributes = {
        {"AXFlag", Value::boolean(true)},
        {"AXCount", Value::integer(5)},
        {"AXRatio", Value::real(3.5)},
        {"AXWhole", Value::real(4.0)},
        {"AXHuge", Value::integer(std::numeric_limits<std::int64_t>::max())},
        {"AXStyled", Value::attributedString("styled")},
        {"AXNames", Value::array({Value::string("a"), Value::string("b")})},
        {"AXMixedNames", Value::array({Value::string("a"), Value::integer(1)})},
        {"AXBounds", Value::box(ValueBox::rect({1, 2, 3, 4}))},
        {"AXSpan", Value::box(ValueBox::range({5, 6}))},
        {"AXWhen", Value::date(platform::Date::fromReferenceDateSeconds(0))},
        {"AXEmptyList", Value::array({})},
        {"AXLinkedUIElements", Value::null()},
    };
    probe.attributesWithoutValue = {"AXSilent"};
    probe.settable = {"AXLinkedUIElements"};
    probe.actions["AXPress"] = {};

    Desktop::NodeSpec other;
    other.name = "other";
    other.role = "AXButton";
    other.frame = platform::Rect(50, 20, 30, 40);

    Desktop::WindowSpec window;
    window.name = "window";
    window.title = "Window";
    window.frame = platform::Rect(100, 100, 400, 300);
    window.chrome = false; // so the window's children are exactly the two elements
    window.children = {probe, other};

    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Probe";
    app.name = "Probe";
    app.windows = {window};
    return app;
}

class ElementTest : public ::testing::Test {
protected:
    ElementTest() : backends_(desktop.backends()), pid(desktop.launch(probeApp())) {}

    ElementRef ref(const std::string& name) const { return *desktop.element(pid, name); }

    template <AttributeType T> std::optional<T> read(const Element& element, const std::string& name) {
        return testing::outsideEveryDomain([&] { return element.attribute(Attribute<T>(name)); });
    }

    std::int64_t platformReadsOf(const std::string& attribute) const {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog()) {
            if (call.function == "copyAttributeValue" && call.detail == attribute)
                ++count;
        }
        return count;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(ElementTest, LiveReadsOfEachValueType) {
    const Element probe(ref("probe"));
    EXPECT_EQ(read<std::string>(probe, "AXTitle"), "Probe");
    EXPECT_EQ(read<std::string>(probe, "AXStyled"), "styled");
    EXPECT_EQ(read<AttributedString>(probe, "AXStyled"), AttributedString{"styled"});
    EXPECT_EQ(read<bool>(probe, "AXFlag"), true);
    EXPECT_EQ(read<std::int64_t>(probe, "AXCount"), 5);
    EXPECT_EQ(read<std::int64_t>(probe, "AXWhole"), 4);
    EXPECT_EQ(read<double>(probe, "AXRatio"), 3.5);
    EXPECT_EQ(read<double>(probe, "AXCount"), 5.0);
    EXPECT_EQ(read<FoundationNumber>(probe, "AXRatio"), FoundationNumber::real(3.5));
    EXPECT_EQ(read<platform::Point>(probe, "AXPosition"), (platform::Point{110, 120}));
    EXPECT_EQ(read<platform::Size>(probe, "AXSize"), (platform::Size{30, 40}));
    EXPECT_EQ(read<platform::Rect>(probe, "AXBounds"), (platform::Rect{1, 2, 3, 4}));
    EXPECT_EQ(read<platform::Range>(probe, "AXSpan"), (platform::Range{5, 6}));
    EXPECT_EQ(read<std::vector<std::string>>(probe, "AXNames"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read<ElementRef>(probe, "AXWindow"), desktop.windowElement(*desktop.windowID(pid, "window")));
    EXPECT_EQ(read<PlainValue>(probe, "AXFlag"), PlainValue::boolean(true));
    EXPECT_EQ(read<PlainValue>(probe, "AXBounds"), PlainValue::rect({1, 2, 3, 4}));
}

TEST_F(ElementTest, LiveValuesThatDoNotFitTheTypeGiveNothing) {
    const Element probe(ref("probe"));
    EXPECT_EQ(read<std::int64_t>(probe, "AXRatio"), std::nullopt); // a fraction is no integer
    EXPECT_EQ(read<double>(probe, "AXHuge"), std::nullopt);        // 2^63 - 1 is no double
    EXPECT_EQ(read<bool>(probe, "AXCount"), std::nullopt);         // 5 is no Boolean
    EXPECT_EQ(read<std::string>(probe, "AXWhen"), std::nullopt);   // an unknown type is no text
    EXPECT_EQ(read<std::vector<std::string>>(probe, "AXMixedNames"), std::nullopt);
    EXPECT_EQ(read<platform::Point>(probe, "AXSize"), std::nullopt);
    EXPECT_EQ(read<ElementRef>(probe, "AXTitle"), std::nullopt);
    EXPECT_EQ(read<std::string>(probe, "AXSilent"), std::nullopt);           // success without a value
    EXPECT_EQ(read<std::string>(probe, "AXLinkedUIElements"), std::nullopt); // no value
    EXPECT_EQ(read<std::string>(probe, "AXNoSuchAttribute"), std::nullopt);
}

TEST_F(ElementTest, ABooleanReadAsAnIntegerIsConvertedDirectly) {
    const Element probe(ref("probe"));
    ScopedAXLogCapture capture;
    EXPECT_EQ(read<std::int64_t>(probe, "AXFlag"), 1);
    EXPECT_EQ(
        capture.lines(),
        (std::vector<LoggedLine>{
            {AXLogLevel::debug, "'AXFlag' not in stored. Fetching...", "attribute(_:)"},
            {AXLogLevel::debug, "Using basic CFTypeRef conversion for T = Int, Attribute: AXFlag.",
             "fetchAndConvertAttribute(_:)"},
            {AXLogLevel::debug, "Basic conversion succeeded with direct cast for T = Int, Attribute: AXFlag.",
             "convertCFTypeToNativeType(_:attribute:)"},
        }));
}

TEST_F(ElementTest, TheCacheServesOnlyWhatItsTableAllows) {
    const ElementRef probeRef = ref("probe");
    const auto element = [&](AttributeValue stored) {
        return Element(probeRef, Stored{{"AXCustom", std::move(stored)}}, std::nullopt, std::nullopt);
    };
    const auto served = [&](auto result, auto expected) {
        EXPECT_EQ(result, std::optional(expected));
        EXPECT_EQ(platformReadsOf("AXCustom"), 0);
    };
    // Served: each scalar from its own case, any value from every case, text lists from text arrays.
    served(read<std::string>(element(AttributeValue::string("x")), "AXCustom"), std::string("x"));
    served(read<bool>(element(AttributeValue::bool_(false)), "AXCustom"), false);
    served(read<std::int64_t>(element(AttributeValue::int_(5)), "AXCustom"), std::int64_t{5});
    served(read<double>(element(AttributeValue::double_(2.5)), "AXCustom"), 2.5);
    served(read<PlainValue>(element(AttributeValue::null()), "AXCustom"), PlainValue::none());
    served(read<PlainValue>(element(AttributeValue::string("x")), "AXCustom"), PlainValue::text("x"));
    served(read<PlainValue>(element(AttributeValue::dictionary({{"k", AttributeValue::bool_(true)}})),
                            "AXCustom"),
           PlainValue::map({{"k", PlainValue::boolean(true)}}));
    served(read<std::vector<std::string>>(
               element(AttributeValue::array({AttributeValue::string("a"), AttributeValue::string("b")})),
               "AXCustom"),
           std::vector<std::string>{"a", "b"});
    served(read<std::vector<std::string>>(element(AttributeValue::array({})), "AXCustom"),
           std::vector<std::string>{});

    // Not served: the read goes to the platform (which has no such attribute).
    const auto goesLive = [&](auto result) {
        const std::int64_t before = platformReadsOf("AXCustom");
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(before, 1) << "exactly one platform read per fallback";
        desktop.clearCallLog();
    };
    desktop.clearCallLog();
    goesLive(read<std::string>(element(AttributeValue::int_(5)), "AXCustom"));
    goesLive(read<std::string>(element(AttributeValue::null()), "AXCustom"));
    goesLive(read<bool>(element(AttributeValue::int_(1)), "AXCustom"));
    goesLive(read<std::int64_t>(element(AttributeValue::double_(5.0)), "AXCustom"));
    goesLive(read<double>(element(AttributeValue::int_(5)), "AXCustom"));
    goesLive(read<std::vector<std::string>>(
        element(AttributeValue::array({AttributeValue::string("a"), AttributeValue::null()})), "AXCustom"));
    goesLive(read<FoundationNumber>(element(AttributeValue::int_(5)), "AXCustom"));
    goesLive(read<platform::Point>(element(AttributeValue::string("(1, 2)")), "AXCustom"));
    goesLive(read<ElementRef>(element(AttributeValue::string("x")), "AXCustom"));
    goesLive(read<std::vector<ElementRef>>(element(AttributeValue::array({})), "AXCustom"));
}

TEST_F(ElementTest, ACachedEntryOfAnotherTypeIsLoggedAndReadLive) {
    const Element element(ref("probe"), Stored{{"AXValue", AttributeValue::int_(5)}}, std::nullopt,
                          std::nullopt);
    ScopedAXLogCapture capture;
    EXPECT_EQ(read<std::string>(element, "AXValue"), std::nullopt);
    EXPECT_EQ(capture.lines(),
              (std::vector<LoggedLine>{
                  {AXLogLevel::debug, "Found 'AXValue' in stored attributes.", "getStoredAttribute(_:)"},
                  {AXLogLevel::debug,
                   "Stored attribute 'AXValue' (type AttributeValue) could not be cast to String",
                   "getStoredAttribute(_:)"},
                  {AXLogLevel::debug, "'AXValue' not in stored. Fetching...", "attribute(_:)"},
                  {AXLogLevel::debug, "Using basic CFTypeRef conversion for T = String, Attribute: AXValue.",
                   "fetchAndConvertAttribute(_:)"},
                  {AXLogLevel::debug, "Error -25205 fetching 'AXValue' for basic conversion.",
                   "fetchAndConvertAttribute(_:)"},
              }));
}

TEST_F(ElementTest, WithoutACacheTheReadGoesLiveAtOnce) {
    for (const Element& element :
         {Element(ref("probe")), Element(ref("probe"), Stored{}, std::nullopt, std::nullopt)}) {
        ScopedAXLogCapture capture;
        EXPECT_EQ(read<std::string>(element, "AXTitle"), "Probe");
        EXPECT_EQ(capture.messages(),
                  (std::vector<std::string>{
                      "'AXTitle' not in stored. Fetching...",
                      "Using basic CFTypeRef conversion for T = String, Attribute: AXTitle.",
                  }));
    }
}

TEST_F(ElementTest, NoValueIsSilentForTypedReadsAndNamedForListAndRawReads) {
    const Element probe(ref("probe"));
    ScopedAXLogCapture capture;
    EXPECT_EQ(read<std::string>(probe, "AXLinkedUIElements"), std::nullopt);
    EXPECT_EQ(capture.messages().back(),
              "Using basic CFTypeRef conversion for T = String, Attribute: AXLinkedUIElements.");

    capture.clear();
    EXPECT_EQ(read<std::vector<ElementRef>>(probe, "AXLinkedUIElements"), std::nullopt);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "'AXLinkedUIElements' not in stored. Fetching...",
                  "Special handling for T == [AXUIElement]. Attribute: AXLinkedUIElements",
                  "Attribute 'AXLinkedUIElements' has no value.",
              }));

    capture.clear();
    EXPECT_EQ(testing::outsideEveryDomain([&] { return probe.rawAttributeValue("AXLinkedUIElements"); }),
              std::nullopt);
    EXPECT_EQ(
        capture.lines(),
        (std::vector<LoggedLine>{{AXLogLevel::debug, "Attribute AXLinkedUIElements has no value for element.",
                                  "rawAttributeValue(named:)"}}));

    capture.clear();
    EXPECT_EQ(read<std::string>(probe, "AXSilent"), std::nullopt);
    EXPECT_EQ(capture.messages().back(), "Value was nil for 'AXSilent' after fetch for basic conversion.");
}

TEST_F(ElementTest, ElementListReads) {
    const Element probe(ref("probe"));
    const Element window(*desktop.windowElement(*desktop.windowID(pid, "window")));
    ScopedAXLogCapture capture;

    const auto children = read<std::vector<ElementRef>>(window, "AXChildren");
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(*children, (std::vector<ElementRef>{ref("probe"), ref("other")}));
    EXPECT_EQ(capture.messages().back(), "Successfully fetched and cast 2 AXUIElements for 'AXChildren'.");

    EXPECT_EQ(read<std::vector<ElementRef>>(probe, "AXEmptyList"), std::vector<ElementRef>{});

    capture.clear();
    EXPECT_EQ(read<std::vector<ElementRef>>(probe, "AXParent"), std::nullopt);
    EXPECT_EQ(capture.messages().back(), "Value for 'AXParent' was not a CFArray. TypeID: " +
                                             std::to_string(Value::typeIDOf(Value::Kind::element)));
}

TEST_F(ElementTest, AnElementListWithAnyOtherItemIsNoValue) {
    const Element probe(ref("probe"));
    const Value mixed = Value::array({Value::element(ref("other")), Value::string("not an element")});
    ASSERT_EQ(
        platform::ax::backend()->setAttributeValue(probe.underlyingElement, "AXLinkedUIElements", mixed), 0);
    EXPECT_EQ(read<std::vector<ElementRef>>(probe, "AXLinkedUIElements"), std::nullopt);

    const Value elements = Value::array({Value::element(ref("other"))});
    ASSERT_EQ(
        platform::ax::backend()->setAttributeValue(probe.underlyingElement, "AXLinkedUIElements", elements),
        0);
    EXPECT_EQ(read<std::vector<ElementRef>>(probe, "AXLinkedUIElements"),
              std::vector<ElementRef>{ref("other")});
}

TEST_F(ElementTest, RawReadsGiveTheValueUnconvertedAndNameEachFailure) {
    const Element probe(ref("probe"), Stored{{"AXCount", AttributeValue::string("cached")}}, std::nullopt,
                        std::nullopt);
    ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        const auto raw = probe.rawAttributeValue("AXCount");
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->int64Value(), 5); // never from the cache
        EXPECT_EQ(probe.rawAttributeValue("AXNoSuchAttribute"), std::nullopt);
    });
    desktop.destroyElement(pid, "probe");
    testing::outsideEveryDomain([&] { EXPECT_EQ(probe.rawAttributeValue("AXCount"), std::nullopt); });
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      "Attribute AXNoSuchAttribute unsupported for element.",
                                      "Error getting attribute AXCount for element: -25202",
                                  }));
}

TEST_F(ElementTest, SettableCheckAnswersFalseOnErrorWithAWarning) {
    const Element probe(ref("probe"));
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(probe.isAttributeSettable("AXLinkedUIElements"));
        EXPECT_FALSE(probe.isAttributeSettable("AXTitle"));
    });
    desktop.destroyElement(pid, "probe");
    ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] { EXPECT_FALSE(probe.isAttributeSettable("AXTitle")); });
    EXPECT_EQ(capture.lines(),
              (std::vector<LoggedLine>{{AXLogLevel::warning,
                                        "Error checking if attribute AXTitle is settable: invalidUIElement",
                                        "isAttributeSettable(named:)"}}));
}

TEST_F(ElementTest, ActionShorthandsReportWhetherThePlatformPerformedThem) {
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(Element(ref("probe")).press());
        EXPECT_FALSE(Element(ref("other")).press());
        EXPECT_FALSE(Element(ref("probe")).pick());
        EXPECT_FALSE(Element(ref("probe")).showMenu());
    });
}

TEST_F(ElementTest, EqualityFollowsThePlatformElementNotTheObject) {
    const ElementRef first = ref("probe");
    const ElementRef second = ref("probe");
    ASSERT_FALSE(first.sameObject(second));

    const Element plain(first);
    const Element cached(second, Stored{{"AXTitle", AttributeValue::string("x")}}, std::vector<Element>{},
                         std::vector<std::string>{"AXPress"});
    EXPECT_EQ(plain, cached);
    EXPECT_EQ(plain.hash(), cached.hash());
    EXPECT_EQ(std::hash<Element>{}(plain), std::hash<Element>{}(cached));
    EXPECT_FALSE(plain.sameObject(cached));
    EXPECT_NE(plain.objectIdentity(), cached.objectIdentity());
    EXPECT_NE(plain, Element(ref("other")));

    const Element copy = plain; // copies share the reference
    EXPECT_TRUE(copy.sameObject(plain));

    std::unordered_set<Element> set{plain, cached, Element(ref("other"))};
    EXPECT_EQ(set.size(), 2U);
}

} // namespace
} // namespace ulmark
