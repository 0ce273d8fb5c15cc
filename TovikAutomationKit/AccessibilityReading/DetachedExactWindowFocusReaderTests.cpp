#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation {
namespace {

namespace reader = DetachedExactWindowFocusReader;
namespace code = platform::ax::error;
using namespace std::chrono_literals;
using platform::ReadBudgetClock;
using platform::Value;
using platform::sim::AttributeFault;
using platform::sim::BatchFault;

class FocusReaderTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
        documentID = *desktop.windowID(editor, "document");
        field = el("field");
    }

    std::int64_t calls(const std::string& function) const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(), [&](const auto& call) { return call.function == function; });
    }

    std::optional<ExactWindowFocusSnapshot> readField(reader::Deadline deadline = std::nullopt) {
        desktop.clearCallLog();
        return reader::read(field, editor, deadline);
    }

    std::optional<platform::ScopedBackends> scoped;
    std::uint32_t documentID = 0;
    platform::ax::ElementRef field = platform::ax::ElementRef::systemWide();
};

TEST_F(FocusReaderTest, ASnapshotIdentifiesTheElementAndItsExactWindow) {
    field.storeMessagingTimeout(3);
    const auto read = readField(ReadBudgetClock::now() + std::chrono::hours(1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->processIdentifier, editor);
    EXPECT_EQ(read->windowID, std::int64_t{documentID});
    EXPECT_EQ(read->role, "AXTextField");
    EXPECT_EQ(read->frame.size, (platform::Size{300, 24}));
    EXPECT_TRUE(read->subroleIsReadable);
    EXPECT_EQ(read->value, std::nullopt);
    EXPECT_EQ(read->nativeElement, RetainedFocusElement{field});
    EXPECT_TRUE(reader::allowsValueRead(*read));
    EXPECT_EQ(calls("copyMultipleAttributeValues"), 1);
    EXPECT_EQ(calls("copyAttributeValue"), 0);
    // The element's own time-out is back to the default.
    EXPECT_EQ(field.messagingTimeout(), 0.0f);

    EXPECT_FALSE(reader::read(field, editor + 1, std::nullopt));
    EXPECT_EQ(field.messagingTimeout(), 0.0f);
}

TEST_F(FocusReaderTest, APassedDeadlineTouchesNothing) {
    field.storeMessagingTimeout(3);
    EXPECT_FALSE(readField(ReadBudgetClock::now() - std::chrono::milliseconds(1)));
    EXPECT_TRUE(desktop.callLog().empty());
    EXPECT_EQ(field.messagingTimeout(), 3.0f);
    // A single read under a deadline always hands the element back with the default time-out.
    EXPECT_EQ(reader::attribute("AXRole", field, ReadBudgetClock::now() - std::chrono::milliseconds(1)),
              std::nullopt);
    EXPECT_EQ(field.messagingTimeout(), 0.0f);
    EXPECT_EQ(calls("copyAttributeValue"), 0);
}

// A deadline is judged on the clock it was counted on, however far that clock reads from the
// continuous one: one of a clock hours behind it still lies ahead, and one of the desktop's held
// clock, a day ahead of it, passes once that clock is moved past it.
TEST_F(FocusReaderTest, ADeadlineIsJudgedOnTheClockItWasCountedOn) {
    const auto behind = std::make_shared<ManualDetectionClock>(ManualDetectionClock::Instant{});
    const auto& held = desktop.readBudgetClock();
    struct Case {
        const char* name;
        ReadBudgetClock::Deadline deadline;
        std::shared_ptr<ManualDetectionClock> moved;
        bool reads;
    };
    for (const Case& c : {Case{"a clock behind, not moved", {behind->now() + 1s, behind}, nullptr, true},
                          Case{"the held clock, moved past it", ReadBudgetClock::now() + 1s, held, false}}) {
        SCOPED_TRACE(c.name);
        if (c.moved)
            c.moved->advance(1s);
        EXPECT_EQ(readField(c.deadline).has_value(), c.reads);
        EXPECT_EQ(reader::attribute("AXRole", field, c.deadline).has_value(), c.reads);
        EXPECT_EQ(field.messagingTimeout(), 0.0f);
    }
}

TEST_F(FocusReaderTest, MetadataFallsBackToSingleReadsOrGivesUp) {
    const auto baseline = readField();
    ASSERT_TRUE(baseline);
    struct Case {
        BatchFault fault;
        std::optional<std::int64_t> singleReads; // none: no snapshot
    };
    const Case cases[] = {
        {{code::success, BatchFault::Values::oneShort}, 7},
        {{code::attributeUnsupported, BatchFault::Values::none}, 7},
        {{code::failure, BatchFault::Values::none}, 7},
        {{code::cannotComplete, BatchFault::Values::none}, std::nullopt},
        {{code::noValue, BatchFault::Values::all}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.code);
        desktop.setBatchFault(editor, "AXWindow", c.fault);
        const auto read = readField();
        if (c.singleReads) {
            EXPECT_EQ(read, baseline);
            EXPECT_EQ(calls("copyAttributeValue"), *c.singleReads);
        } else {
            EXPECT_EQ(read, std::nullopt);
        }
    }
}

TEST_F(FocusReaderTest, UnreadableAttributesCountAsMissing) {
    desktop.setAttribute(field, "AXTitle", Value::string("Name"));
    desktop.setAttributeFault(field, "AXTitle", AttributeFault::errorBox(code::noValue));
    desktop.setAttributeFault(field, "AXSize", AttributeFault::error(code::cannotComplete));
    auto read = readField();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, std::nullopt);
    EXPECT_EQ(read->frame, platform::Rect());

    // A subrole the application says the element lacks is still an observation; a failed one is not.
    desktop.setAttributeFault(field, "AXSubrole", AttributeFault::error(code::noValue));
    EXPECT_TRUE(reader::allowsValueRead(*readField()));
    desktop.setAttributeFault(field, "AXSubrole", AttributeFault::error(code::cannotComplete));
    read = readField();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->subroleIsReadable);
    EXPECT_FALSE(reader::allowsValueRead(*read));

    // Window numbers: 0 is reported as it is, a failed call gives none.
    desktop.setWindowNumberFault(window(), 0);
    EXPECT_EQ(readField()->windowID, 0);
    desktop.setWindowNumberFault(window(), code::cannotComplete);
    EXPECT_EQ(readField()->windowID, std::nullopt);
}

TEST_F(FocusReaderTest, SecureFieldsNeverAllowAValueRead) {
    const auto secret = reader::read(el("secret"), editor, std::nullopt);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->subrole, "AXSecureTextField");
    EXPECT_FALSE(reader::allowsValueRead(*secret));
    ExactWindowFocusSnapshot byRole;
    byRole.role = "AXSecureTextField";
    byRole.subroleIsReadable = true;
    EXPECT_FALSE(reader::allowsValueRead(byRole));
    byRole.role.reset();
    EXPECT_TRUE(reader::allowsValueRead(byRole));
}

void expectRead(const reader::SingleAttributeRead& read, std::int32_t error, const std::optional<Value>& value) {
    EXPECT_EQ(read.error, error);
    EXPECT_EQ(read.value, value);
}

TEST(FocusReaderRules, MetadataEntriesAndSubroleObservations) {
    using platform::ValueBox;
    const auto metadata = reader::readMetadata(
        [](const std::vector<std::string>&) {
            return platform::ax::Result<Value::Array>{
                code::success,
                Value::Array{Value::box(ValueBox::error(code::noValue)), Value::box(ValueBox::unreadableError()),
                             Value::box(ValueBox::error(code::success)), Value::string("AXButton"), Value(),
                             Value::string("OK"), Value::integer(3)}};
        },
        [](const std::string&) -> std::optional<reader::SingleAttributeRead> { return std::nullopt; });
    ASSERT_TRUE(metadata);
    expectRead(metadata->at("AXPosition"), code::noValue, std::nullopt);
    expectRead(metadata->at("AXSize"), code::failure, std::nullopt);
    expectRead(metadata->at("AXWindow"), code::success, Value::box(ValueBox::error(code::success)));
    expectRead(metadata->at("AXTitle"), code::success, Value::string("OK"));

    // A single read cut by the deadline ends the fallback with no metadata.
    std::int64_t singleReads = 0;
    EXPECT_FALSE(reader::readMetadata(
        [](const std::vector<std::string>&) {
            return platform::ax::Result<Value::Array>{code::notImplemented, std::nullopt};
        },
        [&](const std::string&) -> std::optional<reader::SingleAttributeRead> {
            if (++singleReads == 3)
                return std::nullopt;
            return reader::SingleAttributeRead{code::success, Value()};
        }));
    EXPECT_EQ(singleReads, 3);

    using Obs = reader::SubroleObservation;
    EXPECT_EQ(reader::subroleObservation(std::nullopt), (Obs{std::nullopt, false}));
    EXPECT_EQ(reader::subroleObservation(reader::SingleAttributeRead{0, Value::string("AXSearchField")}),
              (Obs{"AXSearchField", true}));
    EXPECT_EQ(reader::subroleObservation(reader::SingleAttributeRead{0, Value::integer(1)}), (Obs{std::nullopt, false}));
    EXPECT_EQ(reader::subroleObservation(reader::SingleAttributeRead{code::attributeUnsupported, std::nullopt}),
              (Obs{std::nullopt, true}));
    EXPECT_EQ(reader::subroleObservation(reader::SingleAttributeRead{code::failure, std::nullopt}),
              (Obs{std::nullopt, false}));

    EXPECT_EQ(reader::focusedAttributeValue(Value::integer(2)), true);
    EXPECT_EQ(reader::focusedAttributeValue(Value::string("true")), std::nullopt);
}

TEST_F(FocusReaderTest, TheKeyWindowTellsSheetsApart) {
    EXPECT_EQ(reader::readKeyWindow(editor), (ExactKeyWindowSnapshot{editor, std::int64_t{documentID}, false, false, std::nullopt}));
    EXPECT_EQ(reader::readKeyWindow(0), std::nullopt);

    platform::sim::Desktop::WindowSpec sheet;
    sheet.name = "sheet";
    sheet.title = "Save";
    sheet.frame = platform::Rect(150, 150, 300, 200);
    const std::uint32_t sheetID = desktop.openSheet(documentID, sheet);
    EXPECT_EQ(reader::readKeyWindow(editor), (ExactKeyWindowSnapshot{editor, std::int64_t{sheetID}, true, false, std::int64_t{documentID}}));

}

} // namespace
} // namespace tovik::automation
