#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark::testing {
// Readable failures.
inline void PrintTo(const LoggedLine& line, std::ostream* out) {
    *out << "{" << static_cast<int>(line.level) << ", \"" << line.message << "\", " << line.function.value_or("-") << "}";
}
} // namespace ulmark::testing

namespace ulmark {
namespace {

using platform::Range;
using platform::Rect;
using platform::Value;
using platform::ValueBox;
using platform::testing::Desktop;
namespace ax = platform::ax;

// Passes every call on, noting the parameterized reads; with `answerWithoutValue`, those reads
// succeed without a value instead.
class ParameterRecorder final : public platform::testing::ForwardingAXBackend {
public:
    struct Read {
        std::string attribute;
        Value parameter;
    };

    using ForwardingAXBackend::ForwardingAXBackend;

    ax::AttributeRead copyParameterizedAttributeValue(const ax::ElementRef& element, std::string_view attribute,
                                                      const Value& parameter) override {
        {
            std::lock_guard lock(mutex_);
            reads_.push_back({std::string(attribute), parameter});
        }
        if (answerWithoutValue)
            return {ax::error::success, std::nullopt};
        return inner_->copyParameterizedAttributeValue(element, attribute, parameter);
    }

    std::vector<Read> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    bool answerWithoutValue = false;

private:
    mutable std::mutex mutex_;
    std::vector<Read> reads_;
};

class ElementParameterizedAttributesTest : public ::testing::Test {
protected:
    ElementParameterizedAttributesTest() : pid(desktop.launch(app())) {
        auto backends = desktop.backends();
        backends.ax = recorder = std::make_shared<ParameterRecorder>(backends.ax);
        scoped = std::make_unique<platform::ScopedBackends>(backends);
    }

    static Desktop::AppSpec app() {
        auto editor = platform::testing::editorApp();
        editor.windows.push_back(platform::testing::tableWindow(4, 3, Rect(0, 0, 300, 80), Rect(700, 100, 400, 200)));
        return editor;
    }

    Element node(const std::string& name) const { return Element(*desktop.element(pid, name)); }

    template <typename Body> auto run(Body body) { return testing::outsideEveryDomain(body); }

    // The accessibility log's lines of the parameterized read itself (the value conversion of
    // the element core writes lines of its own).
    static std::vector<testing::LoggedLine> readLines(const testing::ScopedAXLogCapture& capture) {
        std::vector<testing::LoggedLine> result;
        for (auto& line : capture.lines()) {
            if (line.function == "copyParameterizedAttributeValue(attribute:parameter:)" ||
                line.function == "convertParameterToCFTypeRef(_:attribute:)")
                result.push_back(std::move(line));
        }
        return result;
    }

    Desktop desktop;
    std::int32_t pid;
    std::shared_ptr<ParameterRecorder> recorder;
    std::unique_ptr<platform::ScopedBackends> scoped;
};

TEST_F(ElementParameterizedAttributesTest, TextOfARangeTravelsAsARangeBox) {
    run([&] {
        EXPECT_EQ(node("field").string(Range{0, 5}), "Hello");
        // An attributed answer gives its plain text when text is asked for.
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<std::string>("AXAttributedStringForRange"), Range{1, 3}),
                  "ell");
        EXPECT_EQ(node("field").attributedString(Range{1, 3}), AttributedString{"ell"});
    });
    const auto reads = recorder->reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].attribute, "AXStringForRange");
    EXPECT_EQ(reads[0].parameter, Value::box(ValueBox::range({0, 5})));
    EXPECT_EQ(reads[2].attribute, "AXAttributedStringForRange");
    EXPECT_EQ(reads[2].parameter, Value::box(ValueBox::range({1, 3})));
}

TEST_F(ElementParameterizedAttributesTest, BoundsOfARangeOrTheErrorLogged) {
    testing::ScopedAXLogCapture capture;
    run([&] {
        // The field sits at (120, 140); the simulated text is laid out in cells 8 wide, 16 high.
        EXPECT_EQ(node("field").bounds(Range{1, 2}), Rect(128, 140, 16, 16));
        capture.clear();
        EXPECT_EQ(node("field").bounds(Range{3, 10}), std::nullopt);
    });
    EXPECT_EQ(readLines(capture), (std::vector<testing::LoggedLine>{
                                      {AXLogLevel::debug, "Error -25201 getting parameterized attribute AXBoundsForRange",
                                       "copyParameterizedAttributeValue(attribute:parameter:)"}}));
}

TEST_F(ElementParameterizedAttributesTest, LinesAndTheirRangesTravelAsNumbers) {
    run([&] {
        ASSERT_TRUE(node("field").setValue(AttributeWriteValue("ab\ncd"), "AXValue"));
        EXPECT_EQ(node("field").range(1), (Range{3, 2}));
        EXPECT_EQ(node("field").line(4), 1);
        EXPECT_EQ(node("field").line(0), 0);
    });
    const auto reads = recorder->reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].attribute, "AXRangeForLine");
    EXPECT_EQ(reads[0].parameter, Value::integer(1));
    EXPECT_EQ(reads[1].attribute, "AXLineForIndex");
    EXPECT_EQ(reads[1].parameter, Value::integer(4));
}

TEST_F(ElementParameterizedAttributesTest, SuccessWithoutValueGivesNothingAndOneLine) {
    testing::ScopedAXLogCapture capture;
    recorder->answerWithoutValue = true;
    run([&] { EXPECT_EQ(node("field").line(2), std::nullopt); });
    EXPECT_EQ(capture.lines(), (std::vector<testing::LoggedLine>{
                                   {AXLogLevel::debug,
                                    "Parameterized attribute AXLineForIndex resulted in nil CFValue despite success.",
                                    "copyParameterizedAttributeValue(attribute:parameter:)"}}));
}

TEST_F(ElementParameterizedAttributesTest, CellsByColumnThenRow) {
    run([&] {
        const auto cell = node("table").cell(2, 3);
        ASSERT_TRUE(cell.has_value());
        EXPECT_TRUE(*cell == node("c2r3"));
        EXPECT_FALSE(cell->attributes.has_value());
        EXPECT_FALSE(cell->prefetchedChildren.has_value());
        EXPECT_FALSE(cell->actions.has_value());
        EXPECT_EQ(node("table").cell(3, 2), std::nullopt);
    });
    const auto reads = recorder->reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].attribute, "AXCellForColumnAndRow");
    EXPECT_EQ(reads[0].parameter, Value::array({Value::integer(2), Value::integer(3)}));
}

TEST_F(ElementParameterizedAttributesTest, ActionsAreDescribedByName) {
    run([&] {
        EXPECT_EQ(node("fill").actionDescription("AXPress"), "press");
        EXPECT_EQ(node("fill").actionDescription("AXShowMenu"), std::nullopt);
    });
    const auto reads = recorder->reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].attribute, "AXActionDescription");
    EXPECT_EQ(reads[0].parameter, Value::string("AXPress"));
}

struct Cursor {
    int line = 0;
};

TEST_F(ElementParameterizedAttributesTest, ParametersAreBoxedOrRefused) {
    testing::ScopedAXLogCapture capture;
    // Each read under its own name, as the log folds repeated lines.
    run([&] {
        // A point has an object form, though not one the application takes.
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<std::string>("AXStringForRange"), platform::Point{1, 2}),
                  std::nullopt);
        // Containers and elements keep their items' forms.
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<std::string>("AXAttributedStringForRange"),
                                                       std::vector<std::string>{"a", "b"}),
                  std::nullopt);
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<platform::Rect>("AXBoundsForRange"), node("fill")),
                  std::nullopt);
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<std::string>("AXStringForRange"), Cursor{}),
                  std::nullopt);
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<std::string>("AXLineForIndex"), std::vector<Cursor>{{}}),
                  std::nullopt);
    });
    const auto reads = recorder->reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].parameter.kind(), Value::Kind::opaque);
    EXPECT_EQ(reads[1].parameter, Value::array({Value::string("a"), Value::string("b")}));
    EXPECT_EQ(reads[2].parameter, Value::element(node("fill").underlyingElement));
    const std::string function = "copyParameterizedAttributeValue(attribute:parameter:)";
    const std::string refusal = "convertParameterToCFTypeRef(_:attribute:)";
    EXPECT_EQ(readLines(capture),
              (std::vector<testing::LoggedLine>{
                  {AXLogLevel::debug, "Error -25201 getting parameterized attribute AXStringForRange", function},
                  {AXLogLevel::debug, "Error -25201 getting parameterized attribute AXAttributedStringForRange",
                   function},
                  {AXLogLevel::debug, "Error -25201 getting parameterized attribute AXBoundsForRange", function},
                  {AXLogLevel::warning, "Unsupported parameter type Cursor for attribute AXStringForRange", refusal},
                  {AXLogLevel::warning,
                   "Unsupported parameter type vector<ulmark::(anonymous namespace)::Cursor, "
                   "std::allocator<ulmark::(anonymous namespace)::Cursor> > for attribute AXLineForIndex",
                   refusal},
              }));
}

TEST_F(ElementParameterizedAttributesTest, FailuresGiveNothing) {
    testing::ScopedAXLogCapture capture;
    run([&] {
        // A secure field keeps its text; a button has no text at all.
        EXPECT_EQ(node("secret").string(Range{0, 2}), std::nullopt);
        EXPECT_EQ(node("fill").string(Range{0, 1}), std::nullopt);
        // A value of another kind than asked for.
        EXPECT_EQ(node("field").parameterizedAttribute(Attribute<std::int64_t>("AXStringForRange"), Range{0, 2}),
                  std::nullopt);
    });
    const std::string function = "copyParameterizedAttributeValue(attribute:parameter:)";
    EXPECT_EQ(readLines(capture),
              (std::vector<testing::LoggedLine>{
                  {AXLogLevel::debug, "Error -25212 getting parameterized attribute AXStringForRange", function},
                  {AXLogLevel::debug, "Error -25213 getting parameterized attribute AXStringForRange", function},
              }));
}

TEST_F(ElementParameterizedAttributesTest, AReadBoundByTheMessagingTimeoutGivesNothing) {
    testing::ScopedAXLogCapture capture;
    desktop.setLatency(pid, std::chrono::seconds(5));
    run([&] {
        const auto field = node("field");
        field.setMessagingTimeout(0.01F);
        EXPECT_EQ(field.string(Range{0, 1}), std::nullopt);
    });
    desktop.setLatency(pid, std::chrono::nanoseconds(0));
    EXPECT_EQ(readLines(capture), (std::vector<testing::LoggedLine>{
                                      {AXLogLevel::debug, "Error -25204 getting parameterized attribute AXStringForRange",
                                       "copyParameterizedAttributeValue(attribute:parameter:)"}}));
}

} // namespace
} // namespace ulmark
