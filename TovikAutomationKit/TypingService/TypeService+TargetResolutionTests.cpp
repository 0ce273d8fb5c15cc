#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooserTesting.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using platform::sim::Desktop;

DetectedElement typingCandidate(const std::string& id, ElementType type, std::optional<std::string> label,
                                double y, std::map<std::string, std::string> attributes = {}) {
    DetectedElement element;
    element.id = id;
    element.type = type;
    element.label = std::move(label);
    element.bounds = platform::Rect{{10, y}, {100, 20}};
    element.isEnabled = true;
    element.attributes = std::move(attributes);
    return element;
}

ElementDetectionResult typingDetection(DetectedElements elements) {
    return ElementDetectionResult{"ps1_0000000000000000000000000000abcd", "", std::move(elements),
                                  DetectionMetadata(0.1, 3, "Ulmark", {}, std::nullopt, false)};
}

std::optional<std::string> resolvedTypingTarget(const std::string& query, const DetectedElements& elements) {
    const auto element = TypeService::resolveTargetElement(query, typingDetection(elements));
    if (!element)
        return std::nullopt;
    return element->id;
}

TEST(TypeServiceTargetResolution, ScoresPreferIdentifiersThenLabelsThenValues) {
    DetectedElements fields;
    fields.textFields = {
        typingCandidate("address", ElementType::textField, "Email Address", 10),
        typingCandidate("mail", ElementType::textField, "Mail", 90, {{"identifier", "email"}})};
    // " Email " trimmed and lower-cased: the identifier (400 + 200 + 25) beats the label (150 + 25).
    EXPECT_EQ(resolvedTypingTarget(" Email \n", fields), "mail");
    fields.textFields.pop_back();
    EXPECT_EQ(resolvedTypingTarget("email address", fields), "address");

    // Equal scores: the higher element on screen; at equal height the earlier one (buttons come
    // before text fields).
    DetectedElements ties;
    ties.buttons = {typingCandidate("button", ElementType::button, "Go", 50)};
    ties.textFields = {typingCandidate("low", ElementType::textField, "Go", 80),
                       typingCandidate("high", ElementType::textField, "Go", 30)};
    EXPECT_EQ(resolvedTypingTarget("go", ties), "high");
    DetectedElements level;
    level.buttons = {typingCandidate("first", ElementType::button, "Go here", 30)};
    level.other = {typingCandidate("second", ElementType::other, "Go here", 30)};
    EXPECT_EQ(resolvedTypingTarget("go here", level), "first");

    // A placeholder-only text field (40 + 25) beats a button matched by its description (60).
    DetectedElements weak;
    weak.buttons = {
        typingCandidate("help", ElementType::button, std::nullopt, 10, {{"description", "search help"}})};
    weak.textFields = {
        typingCandidate("box", ElementType::textField, std::nullopt, 90, {{"placeholder", "Search"}})};
    EXPECT_EQ(resolvedTypingTarget("search", weak), "box");

    // Disabled elements and OCR evidence are never chosen; a blank query finds nothing.
    DetectedElements excluded;
    auto disabled = typingCandidate("name", ElementType::textField, "name", 10, {{"identifier", "name"}});
    disabled.isEnabled = false;
    auto ocr = typingCandidate("ocr_1", ElementType::staticText, "name", 10, {{"source", "ocr"}});
    excluded.textFields = {disabled};
    excluded.other = {ocr, typingCandidate("plain", ElementType::other, "Name", 90)};
    EXPECT_EQ(resolvedTypingTarget("name", excluded), "plain");
    EXPECT_EQ(resolvedTypingTarget("   ", excluded), std::nullopt);
    EXPECT_EQ(resolvedTypingTarget("nothing", excluded), std::nullopt);
}

TEST(TypeServiceTargetResolution, TheTargetNamesTheFieldEqualToItNeverOneThatHoldsIt) {
    for (const auto& row : testing::elementQueryCases()) {
        SCOPED_TRACE("'" + row.query + "'");
        // By label, placeholder and identifier in turn, all at one height.
        DetectedElements fields;
        for (std::size_t index = 0; index < row.titles.size(); ++index) {
            const auto& title = row.titles[index];
            fields.textFields.push_back(
                index % 3 == 0   ? typingCandidate(title, ElementType::textField, title, 10)
                : index % 3 == 1 ? typingCandidate(title, ElementType::textField, std::nullopt, 10, {{"placeholder", title}})
                                 : typingCandidate(title, ElementType::textField, std::nullopt, 10, {{"identifier", title}}));
        }
        EXPECT_EQ(testing::elementQueryAnswer([&] { return resolvedTypingTarget(row.query, fields); }),
                  testing::expectedElementQueryAnswer(row));
    }
}

// A form whose fields sit in nested groups; the secure field has only a placeholder.
Desktop::AppSpec typingFormApp() {
    Desktop::NodeSpec email;
    email.name = "email";
    email.role = "AXTextField";
    email.title = "Email";
    email.frame = platform::Rect(20, 40, 200, 24);
    Desktop::NodeSpec inner;
    inner.name = "inner";
    inner.role = "AXTextField";
    inner.title = "Email copy";
    inner.frame = platform::Rect(20, 70, 200, 24);
    Desktop::NodeSpec password;
    password.name = "password";
    password.role = "AXSecureTextField";
    password.frame = platform::Rect(20, 100, 200, 24);
    password.attributes["AXPlaceholderValue"] = platform::Value::string("Your password");
    Desktop::NodeSpec notes;
    notes.name = "notes";
    notes.role = "AXTextArea";
    notes.title = "Notes";
    notes.frame = platform::Rect(20, 130, 200, 60);
    notes.children = {inner};
    Desktop::NodeSpec group;
    group.name = "group";
    group.role = "AXGroup";
    group.frame = platform::Rect(10, 30, 300, 200);
    group.children = {notes, email, password};
    Desktop::WindowSpec window;
    window.name = "form";
    window.title = "Form";
    window.frame = platform::Rect(100, 100, 400, 300);
    window.children = {group};
    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Form";
    app.name = "Form";
    app.windows = {window};
    return app;
}

class TypeServiceTextFieldSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = desktop.launch(typingFormApp());
        desktop.activate(form);
        scoped.emplace(desktop.backends());
    }
    void TearDown() override { scoped.reset(); }
    ulmark::Element application() const {
        return ulmark::Element(desktop.backends().ax->createApplication(form));
    }
    std::optional<platform::ax::ElementRef> found(const std::string& query) const {
        return ulmark::testing::outsideEveryDomain([&]() -> std::optional<platform::ax::ElementRef> {
            const auto hit = TypeService::searchTextFields(application(), query);
            if (!hit)
                return std::nullopt;
            return hit->underlyingElement;
        });
    }
    Desktop desktop;
    std::int32_t form = 0;
    std::optional<platform::ScopedBackends> scoped;
};

TEST_F(TypeServiceTextFieldSearchTest, FindsTheTextControlItsTargetNamesByTitleOrPlaceholder) {
    EXPECT_EQ(found("your password"), desktop.element(form, "password"));
    // The field equal to the target outranks the one met first in pre-order, nested in the text
    // area, whose title only begins with it; that one is found by its own whole title.
    EXPECT_EQ(found("email"), desktop.element(form, "email"));
    EXPECT_EQ(found("Email"), desktop.element(form, "email"));
    EXPECT_EQ(found("email copy"), desktop.element(form, "inner"));
    EXPECT_EQ(found("notes"), desktop.element(form, "notes"));
    // A word inside a name names nothing.
    EXPECT_EQ(found("password"), std::nullopt);
    EXPECT_EQ(found("copy"), std::nullopt);
}

// Every name contains the empty text, and "Email copy" a space: a blank target would type into
// a field nobody named.
TEST_F(TypeServiceTextFieldSearchTest, ABlankTargetFindsNoFieldOfTheFrontmostApplication) {
    const auto service = testing::TypeServiceParts{}.make();
    for (const std::string blank : {"", " ", "  ", " \t\n"}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_EQ(found(blank), std::nullopt);
        EXPECT_EQ(platform::MainActor::run([&] { return service->findAndClickElement(blank, std::nullopt); }),
                  TypeService::FoundElement{});
    }
    // The same live path finds a field its target names, lower-casing the target first, and
    // names the field and its application for the proof of the keys that follow.
    EXPECT_EQ(
        platform::MainActor::run([&] { return service->findAndClickElement("Email Copy", std::nullopt); }),
        (TypeService::FoundElement{true, platform::Rect(120, 170, 200, 24), desktop.element(form, "inner"),
                                   form}));
}

TEST_F(TypeServiceTextFieldSearchTest, ACycleInTheChildrenEndsTheWalk) {
    // The group names its own window as a child: a walk without a visited set never ends.
    desktop.setAttribute(*desktop.element(form, "group"), "AXChildren",
                         platform::Value::array({platform::Value::element(
                             *desktop.windowElement(*desktop.windowID(form, "form")))}));
    EXPECT_EQ(found("nothing here"), std::nullopt);
}

TEST(TypeServiceTextFieldSearchBounds, AtMostFourThousandElementsAreExamined) {
    Desktop desktop;
    Desktop::NodeSpec target;
    target.name = "late";
    target.role = "AXTextField";
    target.title = "Late";
    target.frame = platform::Rect(0, 0, 10, 10);
    Desktop::NodeSpec group;
    group.name = "many";
    group.role = "AXGroup";
    group.frame = platform::Rect(0, 0, 400, 400);
    for (int index = 0; index < 4005; ++index) {
        Desktop::NodeSpec filler;
        filler.role = "AXStaticText";
        group.children.push_back(filler);
    }
    group.children.push_back(target);
    Desktop::WindowSpec window;
    window.name = "big";
    window.frame = platform::Rect(0, 0, 500, 500);
    window.children = {group};
    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Big";
    app.name = "Big";
    app.windows = {window};
    const std::int32_t pid = desktop.launch(app);
    platform::ScopedBackends scoped(desktop.backends());
    const auto application = ulmark::Element(desktop.backends().ax->createApplication(pid));
    EXPECT_FALSE(ulmark::testing::outsideEveryDomain(
        [&] { return TypeService::searchTextFields(application, "late").has_value(); }));
    // The same field is found within the limit once the fillers are fewer.
    EXPECT_TRUE(ulmark::testing::outsideEveryDomain([&] {
        return TypeService::searchTextFields(
                   application, "late",
                   [](const ulmark::Element& element) -> std::optional<std::vector<ulmark::Element>> {
                       auto children = element.children(false);
                       if (children && children->size() > 4000)
                           children->erase(children->begin(), children->begin() + 100);
                       return children;
                   })
            .has_value();
    }));
}

TEST(TypeServiceFindElement, ASnapshotIsReadForItsBestElementAndAnUnreadableOneIsStale) {
    DetectedElements elements;
    elements.textFields = {typingCandidate("email", ElementType::textField, "Email", 40)};
    const auto result = typingDetection(elements);
    testing::TypeServiceParts parts;
    parts.snapshotManager = InMemorySnapshotManager::containing(
        result, InMemorySnapshotManager::Options{600, 25, false, false}, nullptr);
    const auto service = parts.make();
    EXPECT_EQ(service->findAndClickElement("email", std::string("ps1_0000000000000000000000000000abcd")),
              (TypeService::FoundElement{true, platform::Rect{{10, 40}, {100, 20}}, std::nullopt, std::nullopt,
                                         "email"}));
    EXPECT_EQ(service->findAndClickElement("phone", std::string("ps1_0000000000000000000000000000abcd")),
              TypeService::FoundElement{});
    try {
        service->findAndClickElement("email", std::string("ps1_00000000000000000000000000000bad"));
        ADD_FAILURE() << "a missing snapshot was read";
    } catch (const ActionInputError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Accessibility element is stale; inspect the window again with desktop_inspect");
    }
}

} // namespace
} // namespace tovik::automation
