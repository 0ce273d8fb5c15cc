#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/DialogActionType.hpp"
#include "TovikFoundation/SharedVocabulary/DialogElementType.hpp"
#include "TovikFoundation/SharedVocabulary/ElementType.hpp"
#include "TovikFoundation/SharedVocabulary/ModifierKey.hpp"
#include "TovikFoundation/SharedVocabulary/ScrollDirection.hpp"
#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"
#include "TovikFoundation/SharedVocabulary/SwipeDirection.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"
#include "TovikFoundation/SharedVocabulary/TypingProfile.hpp"

namespace tovik {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;

constexpr json::CoderOptions kPlain = json::CoderOptions::plain();

// The declared cases, in order, with their wire strings.
template <typename E> void expectWireTable(const std::vector<std::pair<E, std::string_view>>& expected) {
    const auto cases = platform::allCases<E>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [value, wire] = expected[i];
        EXPECT_EQ(cases[i], value) << "declaration order at " << i;
        EXPECT_EQ(platform::rawValue(value), wire);
        EXPECT_EQ(platform::fromRawValue<E>(wire), value) << wire;
    }
}

// Each case travels as one JSON string and reads back as itself.
template <typename E> void expectJsonRoundTrips() {
    for (E value : platform::allCases<E>()) {
        const std::string text = json::encode(value, kPlain);
        EXPECT_EQ(text, "\"" + std::string(platform::rawValue(value)) + "\"");
        EXPECT_EQ(json::decode<E>(text, kPlain), value);
    }
}

template <typename E> json::DecodingError decodeFailure(std::string_view text) {
    try {
        (void)json::decode<E>(text, kPlain);
    } catch (const json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoding " << text << " succeeded";
    return json::DecodingError::dataCorrupted({}, "no failure");
}

TEST(BasicInputVocabulary, ElementTypeWireStringsAreTheCaseNames) {
    expectWireTable<ElementType>({{ElementType::button, "button"},
                                  {ElementType::textField, "textField"},
                                  {ElementType::link, "link"},
                                  {ElementType::image, "image"},
                                  {ElementType::group, "group"},
                                  {ElementType::slider, "slider"},
                                  {ElementType::checkbox, "checkbox"},
                                  {ElementType::menu, "menu"},
                                  {ElementType::other, "other"},
                                  {ElementType::staticText, "staticText"},
                                  {ElementType::radioButton, "radioButton"},
                                  {ElementType::menuItem, "menuItem"},
                                  {ElementType::window, "window"},
                                  {ElementType::dialog, "dialog"}});
    expectJsonRoundTrips<ElementType>();
}

TEST(BasicInputVocabulary, ClickTypesDescribeThemselvesAndFlagStatelessVariants) {
    expectWireTable<ClickType>({{ClickType::single, "single"},
                                {ClickType::right, "right"},
                                {ClickType::double_, "double"},
                                {ClickType::middle, "middle"},
                                {ClickType::triple, "triple"},
                                {ClickType::longPress, "longPress"}});
    expectJsonRoundTrips<ClickType>();

    struct Row {
        ClickType type;
        std::string_view description;
        bool statelessVariant;
    };
    const Row rows[] = {{ClickType::single, "single", false},  {ClickType::right, "right", false},
                        {ClickType::double_, "double", false}, {ClickType::middle, "middle", true},
                        {ClickType::triple, "triple", true},   {ClickType::longPress, "long press", false}};
    for (const Row& row : rows) {
        EXPECT_EQ(description(row.type), row.description);
        EXPECT_EQ(requiresStatelessVariantSupport(row.type), row.statelessVariant) << row.description;
    }
    EXPECT_EQ(json::encode(ClickType::longPress, kPlain), "\"longPress\"");
}

TEST(BasicInputVocabulary, DirectionsDialogKindsModifiersAndProfiles) {
    expectWireTable<ScrollDirection>({{ScrollDirection::up, "up"},
                                      {ScrollDirection::down, "down"},
                                      {ScrollDirection::left, "left"},
                                      {ScrollDirection::right, "right"}});
    expectJsonRoundTrips<ScrollDirection>();
    for (ScrollDirection direction : platform::allCases<ScrollDirection>()) {
        EXPECT_EQ(description(direction), platform::rawValue(direction));
    }
    expectWireTable<SwipeDirection>({{SwipeDirection::up, "up"},
                                     {SwipeDirection::down, "down"},
                                     {SwipeDirection::left, "left"},
                                     {SwipeDirection::right, "right"}});
    expectWireTable<DialogElementType>({{DialogElementType::button, "button"},
                                        {DialogElementType::textField, "textField"},
                                        {DialogElementType::checkbox, "checkbox"},
                                        {DialogElementType::radioButton, "radioButton"},
                                        {DialogElementType::dropdown, "dropdown"},
                                        {DialogElementType::alert, "alert"},
                                        {DialogElementType::other, "other"}});
    expectJsonRoundTrips<DialogElementType>();
    expectWireTable<DialogActionType>({{DialogActionType::clickButton, "click_button"},
                                       {DialogActionType::enterText, "enter_text"},
                                       {DialogActionType::handleFileDialog, "handle_file_dialog"},
                                       {DialogActionType::dismiss, "dismiss"},
                                       {DialogActionType::toggle, "toggle"},
                                       {DialogActionType::select, "select"}});
    expectJsonRoundTrips<DialogActionType>();
    expectWireTable<ModifierKey>({{ModifierKey::command, "cmd"},
                                  {ModifierKey::control, "ctrl"},
                                  {ModifierKey::option, "alt"},
                                  {ModifierKey::shift, "shift"},
                                  {ModifierKey::function, "fn"}});
    expectWireTable<TypingProfile>({{TypingProfile::human, "human"}, {TypingProfile::linear, "linear"}});
    expectJsonRoundTrips<TypingProfile>();
}

TEST(BasicInputVocabulary, SpecialKeysWithTheirDeliveryClasses) {
    struct Row {
        SpecialKey key;
        std::string_view wire;
        bool valueDelivery;
        bool withoutDispatch;
    };
    const std::vector<Row> rows = {
        {SpecialKey::return_, "return", false, false},
        {SpecialKey::enter, "enter", false, false},
        {SpecialKey::tab, "tab", false, false},
        {SpecialKey::escape, "escape", false, false},
        {SpecialKey::delete_, "delete", true, true},
        {SpecialKey::forwardDelete, "forward_delete", true, true},
        {SpecialKey::space, "space", true, false},
        {SpecialKey::leftArrow, "left", true, false},
        {SpecialKey::rightArrow, "right", true, false},
        {SpecialKey::upArrow, "up", false, false},
        {SpecialKey::downArrow, "down", false, false},
        {SpecialKey::pageUp, "pageup", false, false},
        {SpecialKey::pageDown, "pagedown", false, false},
        {SpecialKey::home, "home", true, false},
        {SpecialKey::end, "end", true, false},
        {SpecialKey::f1, "f1", false, false},
        {SpecialKey::f2, "f2", false, false},
        {SpecialKey::f3, "f3", false, false},
        {SpecialKey::f4, "f4", false, false},
        {SpecialKey::f5, "f5", false, false},
        {SpecialKey::f6, "f6", false, false},
        {SpecialKey::f7, "f7", false, false},
        {SpecialKey::f8, "f8", false, false},
        {SpecialKey::f9, "f9", false, false},
        {SpecialKey::f10, "f10", false, false},
        {SpecialKey::f11, "f11", false, false},
        {SpecialKey::f12, "f12", false, false},
        {SpecialKey::capsLock, "caps_lock", false, false},
        {SpecialKey::clear, "clear", false, false},
        {SpecialKey::help, "help", false, false},
    };
    std::vector<std::pair<SpecialKey, std::string_view>> table;
    for (const Row& row : rows) {
        table.emplace_back(row.key, row.wire);
        EXPECT_EQ(mayUseAccessibilityValueDelivery(row.key), row.valueDelivery) << row.wire;
        EXPECT_EQ(mayCompleteWithoutDispatch(row.key), row.withoutDispatch) << row.wire;
    }
    expectWireTable<SpecialKey>(table);
    expectJsonRoundTrips<SpecialKey>();
}

TEST(BasicInputVocabulary, OnlyExactWireStringsParse) {
    const std::string_view rejectedKeys[] = {"pageUp", "forwarddelete", "capsLock", "Return",
                                             "esc",    " tab",          ""};
    for (std::string_view text : rejectedKeys) {
        EXPECT_FALSE(platform::fromRawValue<SpecialKey>(text).has_value()) << text;
    }
    EXPECT_EQ(platform::fromRawValue<SpecialKey>("pageup"), SpecialKey::pageUp);
    EXPECT_EQ(platform::fromRawValue<SpecialKey>("forward_delete"), SpecialKey::forwardDelete);
    EXPECT_FALSE(platform::fromRawValue<ClickType>("long press").has_value());
    EXPECT_FALSE(platform::fromRawValue<DialogActionType>("clickButton").has_value());
    EXPECT_FALSE(platform::fromRawValue<ModifierKey>("command").has_value());

    EXPECT_EQ(json::decode<ElementType>("\"textField\"", kPlain), ElementType::textField);
    const json::DecodingError wrongCase = decodeFailure<ElementType>("\"TextField\"");
    EXPECT_EQ(wrongCase.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(wrongCase.debugDescription(),
              "Cannot initialize ElementType from invalid String value TextField");
    EXPECT_EQ(decodeFailure<ScrollDirection>("3").kind(), json::DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodeFailure<SpecialKey>("\"esc\"").kind(), json::DecodingError::Kind::dataCorrupted);
}

TEST(TypeAction, EncodesKindThenPayload) {
    EXPECT_EQ(json::encode(TypeAction::text("hi/there"), kPlain), R"({"kind":"text","text":"hi\/there"})");
    EXPECT_EQ(json::encode(TypeAction::key(SpecialKey::forwardDelete), kPlain),
              R"({"kind":"key","key":"forward_delete"})");
    EXPECT_EQ(json::encode(TypeAction::clear(), kPlain), R"({"kind":"clear"})");
}

TEST(TypeAction, DecodesEachKind) {
    const TypeAction escape = json::decode<TypeAction>(R"({"kind":"key","key":"escape"})", kPlain);
    ASSERT_NE(escape.as<TypeAction::Key>(), nullptr);
    EXPECT_EQ(escape.as<TypeAction::Key>()->key, SpecialKey::escape);

    const TypeAction text = json::decode<TypeAction>(R"({"kind":"text","text":"héllo"})", kPlain);
    ASSERT_NE(text.as<TypeAction::Text>(), nullptr);
    EXPECT_EQ(text.as<TypeAction::Text>()->text, "héllo");

    // A clear step ignores anything else it carries.
    const TypeAction clear = json::decode<TypeAction>(R"({"kind":"clear","text":"x"})", kPlain);
    EXPECT_TRUE(clear.isClear());
    EXPECT_FALSE(text.isClear());
    EXPECT_FALSE(escape.isClear());
}

TEST(TypeAction, DecodingFailures) {
    struct Row {
        std::string_view json;
        json::DecodingError::Kind kind;
        std::string_view key;
        std::string_view description; // empty: not checked
    };
    const Row rows[] = {
        {R"({"kind":"Clear"})", json::DecodingError::Kind::dataCorrupted, "kind",
         "Unknown TypeAction kind: Clear"},
        {R"({"kind":"paste","text":"x"})", json::DecodingError::Kind::dataCorrupted, "kind",
         "Unknown TypeAction kind: paste"},
        {R"({"kind":"key","key":"esc"})", json::DecodingError::Kind::dataCorrupted, "key",
         "Cannot initialize SpecialKey from invalid String value esc"},
        {R"({"kind":"text"})", json::DecodingError::Kind::keyNotFound, "", ""},
        {R"({"text":"x"})", json::DecodingError::Kind::keyNotFound, "", ""},
        {R"({"kind":7})", json::DecodingError::Kind::typeMismatch, "kind", ""},
        {R"({"kind":"key","key":null})", json::DecodingError::Kind::valueNotFound, "key", ""},
        {R"("text")", json::DecodingError::Kind::typeMismatch, "", ""},
    };
    for (const Row& row : rows) {
        const json::DecodingError error = decodeFailure<TypeAction>(row.json);
        EXPECT_EQ(error.kind(), row.kind) << row.json;
        if (!row.key.empty()) {
            ASSERT_FALSE(error.codingPath().empty()) << row.json;
            EXPECT_EQ(error.codingPath().back().stringValue, row.key) << row.json;
        }
        if (!row.description.empty()) {
            EXPECT_EQ(error.debugDescription(), row.description) << row.json;
        }
    }
    const json::DecodingError missing = decodeFailure<TypeAction>(R"({"kind":"text"})");
    ASSERT_TRUE(missing.key().has_value());
    EXPECT_EQ(missing.key()->stringValue, "text");
}

TEST(TypeAction, AccessibilityValueDeliveryDependsOnTheStep) {
    EXPECT_FALSE(TypeAction::text("").mayUseAccessibilityValueDelivery());
    EXPECT_TRUE(TypeAction::text("a").mayUseAccessibilityValueDelivery());
    EXPECT_TRUE(TypeAction::clear().mayUseAccessibilityValueDelivery());
    EXPECT_FALSE(TypeAction::key(SpecialKey::upArrow).mayUseAccessibilityValueDelivery());
    EXPECT_TRUE(TypeAction::key(SpecialKey::home).mayUseAccessibilityValueDelivery());
}

TEST(TypingCadence, CodingRoundTripsAndProfiles) {
    EXPECT_EQ(json::encode(TypingCadence::fixed(40), kPlain), R"({"kind":"fixed","milliseconds":40})");
    EXPECT_EQ(json::encode(TypingCadence::human(-3), kPlain), R"({"kind":"human","wordsPerMinute":-3})");
    const TypingCadence cadences[] = {TypingCadence::fixed(0), TypingCadence::fixed(-5),
                                      TypingCadence::human(140),
                                      TypingCadence::fixed(std::numeric_limits<std::int64_t>::max())};
    for (const TypingCadence& cadence : cadences) {
        EXPECT_EQ(json::decode<TypingCadence>(json::encode(cadence, kPlain), kPlain), cadence);
    }
    EXPECT_EQ(TypingCadence::fixed(0).profile(), TypingProfile::linear);
    EXPECT_EQ(TypingCadence::human(0).profile(), TypingProfile::human);
    // The other case's member is not read.
    EXPECT_EQ(
        json::decode<TypingCadence>(R"({"kind":"fixed","milliseconds":12,"wordsPerMinute":"x"})", kPlain),
        TypingCadence::fixed(12));
}

TEST(TypingCadence, EqualityNeedsCaseAndNumber) {
    EXPECT_EQ(TypingCadence::fixed(0), TypingCadence::fixed(0));
    EXPECT_NE(TypingCadence::fixed(0), TypingCadence::human(0));
    EXPECT_NE(TypingCadence::fixed(0), TypingCadence::fixed(1));
}

TEST(TypingCadence, DecodingFailures) {
    const json::DecodingError noWordsPerMinute =
        decodeFailure<TypingCadence>(R"({"kind":"human","milliseconds":40})");
    EXPECT_EQ(noWordsPerMinute.kind(), json::DecodingError::Kind::keyNotFound);
    ASSERT_TRUE(noWordsPerMinute.key().has_value());
    EXPECT_EQ(noWordsPerMinute.key()->stringValue, "wordsPerMinute");

    const json::DecodingError unknown = decodeFailure<TypingCadence>(R"({"kind":"slow","milliseconds":40})");
    EXPECT_EQ(unknown.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(unknown.debugDescription(), "Unknown typing cadence kind slow");
    ASSERT_EQ(unknown.codingPath().size(), 1u);
    EXPECT_EQ(unknown.codingPath()[0].stringValue, "kind");

    EXPECT_EQ(decodeFailure<TypingCadence>(R"({"kind":"Fixed","milliseconds":1})").debugDescription(),
              "Unknown typing cadence kind Fixed");
    EXPECT_EQ(decodeFailure<TypingCadence>(R"({"kind":"fixed","milliseconds":1.5})").kind(),
              json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodeFailure<TypingCadence>(R"({"kind":"fixed","milliseconds":"1"})").kind(),
              json::DecodingError::Kind::typeMismatch);
}

} // namespace
} // namespace tovik
