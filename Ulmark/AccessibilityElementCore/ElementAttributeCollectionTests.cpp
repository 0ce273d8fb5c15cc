#include "Ulmark/AccessibilityElementCore/ElementAttributeCollection.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::testing::Desktop;
using testing::ScopedAXLogCapture;

AttributeValue text(const char* value) { return AttributeValue::string(value); }
AttributeValue flag(bool value) { return AttributeValue::bool_(value); }

// One window ("Window", no chrome) with:
// - "ok": a button without press action, with help, identifier and role description;
// - "pressable": a group that presses;
// - "listed": a group whose actions come only from its "AXActions" attribute, which reports a
//   parameterized attribute and an "AXValue" without a value, and is hidden;
// - "counter": a group holding the number 7;
// - "orphan": a group whose parent no longer answers.
class ElementAttributeCollectionTest : public ::testing::Test {
protected:
    ElementAttributeCollectionTest() : backends_(desktop.backends()) {
        Desktop::NodeSpec ok;
        ok.name = "ok";
        ok.role = "AXButton";
        ok.title = "OK";
        ok.frame = platform::Rect(10, 20, 30, 40);
        ok.attributes["AXHelp"] = Value::string("Press me");
        ok.attributes["AXIdentifier"] = Value::string("ok-button");
        ok.attributes["AXRoleDescription"] = Value::string("button");

        Desktop::NodeSpec pressable;
        pressable.name = "pressable";
        pressable.role = "AXGroup";
        pressable.actions["AXPress"] = {};

        Desktop::NodeSpec listed;
        listed.name = "listed";
        listed.role = "AXGroup";
        listed.title = "Listed";
        listed.attributes["AXActions"] = Value::array({Value::string("AXPress"), Value::string("AXShowMenu")});
        listed.attributes["AXStringForRange"] = Value::string("never read");
        listed.attributes["AXHidden"] = Value::boolean(true);
        listed.attributes["AXRoleDescription"] = Value::string("group");
        listed.attributesWithoutValue = {"AXValue"};

        Desktop::NodeSpec counter;
        counter.name = "counter";
        counter.role = "AXGroup";
        counter.value = Value::integer(7);
        counter.attributes["AXHelp"] = Value::string("Counts");

        Desktop::NodeSpec orphan;
        orphan.name = "orphan";
        orphan.role = "AXGroup";
        orphan.attributes["AXParent"] = Value::element(platform::ax::ElementRef::node(1, 999999, 1));

        Desktop::WindowSpec window;
        window.name = "window";
        window.title = "Window";
        window.frame = platform::Rect(100, 100, 400, 300);
        window.chrome = false;
        window.children = {ok, pressable, listed, counter, orphan};
        Desktop::AppSpec app;
        app.name = "Collection";
        app.windows = {window};
        pid = desktop.launch(app);
    }

    Element node(const std::string& name) const { return Element(*desktop.element(pid, name)); }
    Element window() const { return Element(*desktop.windowElement(*desktop.windowID(pid, "window"))); }
    Element application() const { return Element(platform::ax::ElementRef::application(pid)); }

    ElementAttributeMap full(const Element& element, bool includeActions, bool includeStored = false) const {
        return testing::outsideEveryDomain([&] {
            return getElementFullDescription(element, ValueFormatOption::smart, includeActions, includeStored,
                                             std::nullopt)
                .attributes;
        });
    }
    ElementAttributeMap requested(const Element& element, std::vector<std::string> names, OutputFormat format,
                                  ValueFormatOption option = ValueFormatOption::raw) const {
        return testing::outsideEveryDomain([&] { return getElementAttributes(element, names, format, option).attributes; });
    }

    std::string path(const Element& element) const {
        return testing::outsideEveryDomain([&] { return element.generatePathString(std::nullopt); });
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid = 0;
};

TEST_F(ElementAttributeCollectionTest, FullDescriptionOfAButton) {
    const ElementAttributeMap expected = {
        {"AXRole", text("AXButton")},
        {"AXTitle", text("OK")},
        {"AXHelp", text("Press me")},
        {"AXEnabled", flag(true)},
        {"AXFocused", flag(false)},
        {"AXHidden", flag(false)},
        {"IsIgnored", flag(false)},
        {"AXElementBusy", flag(false)},
        {"AXPosition", AttributeValue::dictionary({{"x", AttributeValue::double_(110)}, {"y", AttributeValue::double_(120)}})},
        {"AXSize",
         AttributeValue::dictionary({{"width", AttributeValue::double_(30)}, {"height", AttributeValue::double_(40)}})},
        {"AXParent", text("Role: AXWindow")},
        {"AXActions", AttributeValue::null()},
        {"AXRoleDescription", text("button")},
        {"AXIdentifier", text("ok-button")},
        {"ComputedName", text("OK")},
        {"ComputedPath", AttributeValue::string(path(node("ok")))},
        // A button counts as clickable without a press action.
        {"IsClickable", flag(true)},
    };
    EXPECT_EQ(full(node("ok"), true), expected);

    ElementAttributeMap withoutActions = expected;
    withoutActions.erase("AXActions");
    EXPECT_EQ(full(node("ok"), false), withoutActions);
}

TEST_F(ElementAttributeCollectionTest, FullDescriptionLogsStartAndEnd) {
    ScopedAXLogCapture capture;
    const auto entries = full(node("ok"), true).size();
    const auto messages = capture.messages();
    const auto has = [&](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    EXPECT_TRUE(has("getElementFullDescription called for element: Role: AXButton"));
    EXPECT_TRUE(has("getElementFullDescription finished for element: Role: AXButton. Returning " +
                    std::to_string(entries) + " attributes."));
}

TEST_F(ElementAttributeCollectionTest, StatesAreAlwaysPresentAndHierarchyOnlyWhenThere) {
    const ElementAttributeMap attributes = full(application(), false);
    for (const char* state : {"AXEnabled", "AXFocused", "IsIgnored", "AXElementBusy"})
        EXPECT_EQ(attributes.at(state), flag(false)) << state;
    EXPECT_EQ(attributes.at("AXHidden"), flag(false));
    EXPECT_EQ(attributes.count("AXParent"), 0U);

    const ElementAttributeMap windowAttributes = full(window(), false);
    EXPECT_EQ(windowAttributes.at("AXChildren"),
              AttributeValue::array({text("Role: AXButton"), text("Role: AXGroup"), text("Role: AXGroup"),
                                     text("Role: AXGroup"), text("Role: AXGroup")}));
    EXPECT_EQ(full(node("listed"), false).at("IsIgnored"), flag(true));
}

TEST_F(ElementAttributeCollectionTest, ActionsAndPressFlags) {
    const ElementAttributeMap pressable = full(node("pressable"), true);
    EXPECT_EQ(pressable.at("AXActions"), AttributeValue::array({text("AXPress")}));
    EXPECT_EQ(pressable.at("AXPress_Supported"), flag(true));
    EXPECT_EQ(pressable.at("IsClickable"), flag(true));

    ScopedAXLogCapture capture;
    // Actions known only from the attribute are listed but do not vouch for pressing.
    const ElementAttributeMap listed = full(node("listed"), true);
    EXPECT_EQ(listed.at("AXActions"), AttributeValue::array({text("AXPress"), text("AXShowMenu")}));
    EXPECT_EQ(listed.count("AXPress_Supported"), 0U);
    EXPECT_EQ(listed.count("IsClickable"), 0U);
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Used fallback kAXActionsAttribute for Role: AXGroup"),
              messages.end());
}

TEST_F(ElementAttributeCollectionTest, CapturedValuesOnlyFillFreeKeys) {
    const Element live = node("counter");
    const Element captured(live.underlyingElement,
                           std::map<std::string, AttributeValue>{{"AXPosition", text("captured")},
                                                                 {"ComputedName", text("Captured name")},
                                                                 {"ComputedPath", text("captured path")},
                                                                 {"AXCustom", AttributeValue::int_(5)}},
                           std::nullopt, std::nullopt);
    const ElementAttributeMap withStored = full(captured, false, true);
    EXPECT_EQ(withStored.at("AXPosition"), full(live, false).at("AXPosition"));
    EXPECT_EQ(withStored.at("AXCustom"), AttributeValue::int_(5));
    // Computed keys come last and leave a captured entry alone.
    EXPECT_EQ(withStored.at("ComputedName"), text("Captured name"));
    EXPECT_EQ(withStored.at("ComputedPath"), text("captured path"));

    const ElementAttributeMap withoutStored = full(captured, false, false);
    EXPECT_EQ(withoutStored.count("AXCustom"), 0U);
    EXPECT_EQ(withoutStored.at("ComputedName"), full(live, false).at("ComputedName"));
    EXPECT_EQ(withoutStored.at("ComputedPath"), AttributeValue::string(path(live)));
}

TEST_F(ElementAttributeCollectionTest, ValueEntryByItsKind) {
    EXPECT_EQ(full(node("counter"), false).at("AXValue"), AttributeValue::int_(7));
    EXPECT_EQ(full(node("listed"), false).count("AXValue"), 0U);
}

TEST_F(ElementAttributeCollectionTest, RequestedParent) {
    EXPECT_EQ(requested(application(), {"AXParent"}, OutputFormat::json),
              (ElementAttributeMap{{"AXParent", AttributeValue::null()}}));
    EXPECT_EQ(requested(node("ok"), {"AXParent"}, OutputFormat::textContent),
              (ElementAttributeMap{{"AXParent", text("Element: AXWindow")}}));
    const std::string windowDescription =
        testing::outsideEveryDomain([&] { return window().briefDescription(ValueFormatOption::smart); });
    EXPECT_EQ(requested(node("ok"), {"AXParent"}, OutputFormat::json, ValueFormatOption::smart),
              (ElementAttributeMap{{"AXParent", AttributeValue::string(windowDescription)}}));

    EXPECT_EQ(requested(node("orphan"), {"AXParent"}, OutputFormat::textContent),
              (ElementAttributeMap{{"AXParent", text("Element: ?Role")}}));
}

TEST_F(ElementAttributeCollectionTest, RequestedAttributesByFormat) {
    EXPECT_EQ(requested(node("ok"), {"AXTitle", "AXNoSuchAttribute"}, OutputFormat::json),
              (ElementAttributeMap{{"AXTitle", text("OK")}}));
    EXPECT_EQ(requested(node("ok"), {"AXTitle", "AXNoSuchAttribute"}, OutputFormat::textContent),
              (ElementAttributeMap{{"AXTitle", text("OK")}, {"AXNoSuchAttribute", text("n/a")}}));
    EXPECT_EQ(requested(node("ok"), {"AXChildren", "AXFocusedUIElement"}, OutputFormat::json),
              (ElementAttributeMap{{"AXChildren", AttributeValue::null()}, {"AXFocusedUIElement", AttributeValue::null()}}));
    EXPECT_EQ(requested(window(), {"AXChildren"}, OutputFormat::textContent),
              (ElementAttributeMap{
                  {"AXChildren", text("[Role: AXButton, Role: AXGroup, Role: AXGroup, Role: AXGroup, Role: AXGroup]")}}));
    EXPECT_EQ(requested(node("counter"), {"AXValue", "PID"}, OutputFormat::json),
              (ElementAttributeMap{{"AXValue", AttributeValue::int_(7)}, {"PID", AttributeValue::int_(pid)}}));
}

TEST_F(ElementAttributeCollectionTest, OnlyVerboseAddsThePath) {
    const std::string okPath = path(node("ok"));
    EXPECT_NE(okPath.find(" -> "), std::string::npos) << okPath;
    EXPECT_EQ(requested(node("ok"), {"AXRole"}, OutputFormat::verbose),
              (ElementAttributeMap{{"AXRole", text("AXButton")}, {"ComputedPath", AttributeValue::string(okPath)}}));
    for (const auto format : {OutputFormat::json, OutputFormat::smart, OutputFormat::jsonString}) {
        EXPECT_EQ(requested(node("ok"), {"AXRole"}, format), (ElementAttributeMap{{"AXRole", text("AXButton")}}))
            << platform::rawValue(format);
    }
    EXPECT_EQ(requested(node("ok"), {"ComputedPath"}, OutputFormat::textContent),
              (ElementAttributeMap{{"ComputedPath", text("n/a")}}));
}

TEST_F(ElementAttributeCollectionTest, NoNamesMeansEveryReportedAttribute) {
    const ElementAttributeMap attributes = requested(node("ok"), {}, OutputFormat::json);
    const auto names = testing::outsideEveryDomain([&] { return node("ok").attributeNames(); });
    ASSERT_TRUE(names.has_value());
    for (const auto& [name, value] : attributes)
        EXPECT_NE(std::find(names->begin(), names->end(), name), names->end()) << name;
    EXPECT_EQ(attributes.at("AXRole"), text("AXButton"));
    EXPECT_EQ(attributes.at("AXHelp"), text("Press me"));
    EXPECT_EQ(attributes.at("AXParent"), text("Role: AXWindow"));

    ScopedAXLogCapture capture;
    requested(node("ok"), {}, OutputFormat::json);
    requested(node("ok"), {"AXRole", "AXTitle"}, OutputFormat::json);
    const auto messages = capture.messages();
    const auto has = [&](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    EXPECT_TRUE(has("getElementAttributes called for element: Role: AXButton, requesting: all"));
    EXPECT_TRUE(has("getElementAttributes called for element: Role: AXButton, requesting: AXRole, AXTitle"));
    EXPECT_TRUE(has("getElementAttributes finished for element: Role: AXButton. Returning 2 attributes."));
}

TEST_F(ElementAttributeCollectionTest, InspectorDataSkipsHierarchyAndParameterizedNames) {
    const ElementInspectorData data =
        testing::outsideEveryDomain([&] { return getAllElementDataForQuillon(node("listed"), OutputFormat::json, ValueFormatOption::raw); });
    EXPECT_EQ(data.attributes.count("AXStringForRange"), 0U);
    EXPECT_EQ(data.attributes.count("AXChildren"), 0U);
    EXPECT_EQ(data.attributes.count("AXParent"), 0U);
    EXPECT_EQ(data.attributes.at("AXValue"), AttributeValue::null());
    EXPECT_EQ(data.attributes.at("AXTitle"), text("Listed"));
    EXPECT_EQ(data.attributes.at("AXHidden"), flag(true));
    EXPECT_EQ(data.attributes.at("ComputedName"), text("Listed"));

    EXPECT_EQ(data.details.title, "Listed");
    EXPECT_EQ(data.details.role, "AXGroup");
    EXPECT_EQ(data.details.roleDescription, "group");
    EXPECT_FALSE(data.details.value.has_value());
    EXPECT_FALSE(data.details.help.has_value());
    EXPECT_TRUE(data.details.isIgnored);
    EXPECT_EQ(data.details.actions, (std::vector<std::string>{"AXPress", "AXShowMenu"}));
    EXPECT_TRUE(data.details.isClickable);
    EXPECT_EQ(data.details.computedName, "Listed");

    const auto parameterizedReads = [&] {
        std::size_t count = 0;
        for (const auto& call : desktop.callLog())
            count += call.detail == "AXStringForRange" ? 1U : 0U;
        return count;
    };
    EXPECT_EQ(parameterizedReads(), 0U);
}

TEST_F(ElementAttributeCollectionTest, InspectorDetailsOfAValueAndHelp) {
    const ElementInspectorData data =
        testing::outsideEveryDomain([&] { return getAllElementDataForQuillon(node("counter"), OutputFormat::json, ValueFormatOption::raw); });
    ASSERT_TRUE(data.details.value.has_value());
    EXPECT_EQ(AttributeValue::from(*data.details.value), AttributeValue::int_(7));
    ASSERT_TRUE(data.details.help.has_value());
    EXPECT_EQ(*data.details.help, PlainValue::text("Counts"));
    EXPECT_FALSE(data.details.isClickable);
    EXPECT_FALSE(data.details.actions.has_value());
    EXPECT_FALSE(data.details.isIgnored);
}

} // namespace
} // namespace ulmark
