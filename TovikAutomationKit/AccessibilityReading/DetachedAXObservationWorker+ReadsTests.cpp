#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::Value;
using platform::sim::AttributeFault;
using platform::sim::BatchFault;
using platform::testing::Desktop;
using Worker = DetachedAXObservationWorker;
using Disposition = DetachedAXMultiAttributeReadDisposition;
using testing::node;
namespace axe = platform::ax::error;

class DetachedAXObservationReadsTest : public testing::ScriptedDesktopTest {
protected:
    void SetUp() override {
        Desktop::NodeSpec field = node("field", "AXTextField", Rect(10, 10, 200, 24));
        field.text = "note";
        field.attributes["AXPlaceholderValue"] = Value::string("Subject");
        field.attributes["AXLabel"] = Value::string("Subject line");
        field.attributes["AXKeyboardShortcut"] = Value::string("⌘L");
        Desktop::NodeSpec check = node("check", "AXCheckBox", Rect(10, 40, 80, 20));
        check.value = Value::integer(1);
        Desktop::NodeSpec button = node("button", "AXButton", Rect(10, 70, 80, 20));
        button.title = "Go";
        button.value = Value::integer(1);
        Desktop::NodeSpec thin = node("thin", "AXImage", Rect(10, 100, 5, 100));
        Desktop::NodeSpec small = node("small", "AXImage", Rect(20, 100, 6, 6));
        Desktop::NodeSpec editable = node("editable", "AXGroup", Rect(30, 100, 60, 60));
        editable.attributes["AXEditable"] = Value::boolean(true);
        Desktop::NodeSpec group = node("group", "AXGroup", Rect(0, 0, 400, 300));
        group.children = {field, check, button, thin, small, editable};
        Desktop::WindowSpec window;
        window.name = "main";
        window.title = "Main";
        window.frame = Rect(100, 100, 500, 400);
        window.children = {group};
        Desktop::AppSpec app;
        app.name = "Reader";
        app.windows = {window};
        pid = desktop.launch(app);
    }

    platform::ax::ElementRef el(const std::string& name) const { return *desktop.element(pid, name); }
    Worker::Descriptor descriptorOf(const std::string& name) const {
        const Worker::DescriptorReadResult read = Worker::descriptor(el(name), 1, clock);
        EXPECT_TRUE(read.is<Worker::DescriptorReadResult::Value>()) << name;
        return read.is<Worker::DescriptorReadResult::Value>() ? read.as<Worker::DescriptorReadResult::Value>()->descriptor
                                                               : Worker::Descriptor{};
    }

    std::int32_t pid = 0;
};

// The three rules turn the time left into single-precision messaging time-outs.
TEST(DetachedAXObservationTimeRulesTest, TimeLeftBecomesMessagingTimeouts) {
    struct Case {
        std::chrono::nanoseconds left;
        float bounded;
        std::optional<float> remaining;
        std::optional<float> focus;
    };
    const Case cases[] = {
        {5s, 0.2f, 0.2f, 0.05f},
        {200ms, 0.2f, 0.2f, 0.05f},
        {100ms, 0.1f, 0.1f, 0.025f},
        {10ms, 0.01f, 0.01f, 0.0025f},
        {4ms, 0.004f, 0.004f, 0.001f},
        {2ms, 0.002f, 0.002f, std::nullopt},
        {0ns, 0.01f, std::nullopt, std::nullopt},
        {-1s, 0.01f, std::nullopt, std::nullopt},
    };
    const Worker::Instant now{std::chrono::hours(5)};
    for (const Case& c : cases) {
        const Worker::Instant deadline = now + c.left;
        EXPECT_EQ(Worker::boundedMessagingTimeout(deadline, now), c.bounded) << c.left.count();
        EXPECT_EQ(Worker::remainingMessagingTimeout(deadline, now), c.remaining) << c.left.count();
        EXPECT_EQ(Worker::focusReadTimeout(deadline, now), c.focus) << c.left.count();
    }
}

TEST(DetachedAXObservationTimeRulesTest, DispositionsOfBatchedReads) {
    const auto plain = [](std::size_t count) { return Value::Array(count, Value::string("x")); };
    const auto withError = [&](std::size_t count, std::size_t at, std::int32_t code) {
        Value::Array values = plain(count);
        values[at] = Value::box(platform::ValueBox::error(code));
        return values;
    };
    struct Case {
        std::int32_t error;
        std::optional<Value::Array> values;
        Disposition descriptor;
        Disposition children;
    };
    const Case cases[] = {
        {axe::success, plain(16), Disposition::values, Disposition::incomplete},
        {axe::success, plain(15), Disposition::incomplete, Disposition::values},
        {axe::success, std::nullopt, Disposition::incomplete, Disposition::incomplete},
        // AXRole's failure breaks a descriptor; a child list only cares that the code is harmful.
        {axe::success, withError(16, 2, axe::failure), Disposition::incomplete, Disposition::incomplete},
        {axe::success, withError(16, 7, axe::failure), Disposition::values, Disposition::incomplete},
        {axe::success, withError(15, 7, axe::attributeUnsupported), Disposition::incomplete, Disposition::values},
        {axe::success, withError(16, 7, axe::noValue), Disposition::values, Disposition::incomplete},
        {axe::attributeUnsupported, plain(16), Disposition::fallback, Disposition::fallback},
        {axe::notImplemented, std::nullopt, Disposition::fallback, Disposition::fallback},
        {axe::parameterizedAttributeUnsupported, std::nullopt, Disposition::fallback, Disposition::fallback},
        {axe::noValue, plain(16), Disposition::incomplete, Disposition::incomplete},
        {axe::cannotComplete, std::nullopt, Disposition::incomplete, Disposition::incomplete},
    };
    for (const Case& c : cases) {
        const std::size_t count = c.values ? c.values->size() : 0;
        EXPECT_EQ(Worker::descriptorReadDisposition(c.error, c.values), c.descriptor) << c.error << " " << count;
        EXPECT_EQ(Worker::childrenReadDisposition(c.error, c.values), c.children) << c.error << " " << count;
    }
}

TEST_F(DetachedAXObservationReadsTest, DescriptorDecodesEveryAttribute) {
    const Worker::Descriptor field = descriptorOf("field");
    EXPECT_EQ(field.frame, Rect(110, 110, 200, 24));
    EXPECT_EQ(field.role, "AXTextField");
    EXPECT_EQ(field.value, "note");
    EXPECT_EQ(field.label, "Subject line");
    EXPECT_EQ(field.placeholder, "Subject");
    EXPECT_EQ(field.keyboardShortcut, "⌘L");
    EXPECT_EQ(field.isEnabled, true);
    EXPECT_EQ(field.isFocused, false);
    EXPECT_EQ(field.isSelected, std::nullopt);
    EXPECT_FALSE(field.isEditable);
    EXPECT_TRUE(descriptorOf("editable").isEditable);

    // A checkbox without a selected state reads its value; a button does not.
    EXPECT_EQ(descriptorOf("check").isSelected, true);
    EXPECT_EQ(descriptorOf("button").isSelected, std::nullopt);
    EXPECT_EQ(descriptorOf("button").value, "1");

    // More than 5 points both ways, or no element.
    EXPECT_TRUE(Worker::descriptor(el("thin"), 1, clock).is<Worker::DescriptorReadResult::Absent>());
    EXPECT_EQ(descriptorOf("small").frame.size, (platform::Size{6, 6}));

    // A role the application does not give.
    desktop.setAttributeFault(el("small"), "AXRole", AttributeFault::error(axe::attributeUnsupported));
    EXPECT_EQ(descriptorOf("small").role, "Unknown");
}

// A batch the application does not support is read again attribute by attribute, where only a
// failed read of what makes the node (role, position, size) or an unexpected error ends it.
TEST_F(DetachedAXObservationReadsTest, UnsupportedBatchFallsBackToSingleReads) {
    desktop.setBatchFault(pid, "AXPosition", BatchFault{axe::attributeUnsupported, BatchFault::Values::none});
    struct Case {
        std::string attribute;
        std::int32_t code;
        bool incomplete;
    };
    for (const Case& c : {Case{"AXHelp", axe::noValue, false}, Case{"AXHelp", axe::failure, false},
                          Case{"AXSize", axe::failure, true}, Case{"AXHelp", axe::cannotComplete, true}}) {
        desktop.setAttributeFault(el("field"), c.attribute, AttributeFault::error(c.code));
        backend->clear();
        const Worker::DescriptorReadResult read = Worker::descriptor(el("field"), 3, clock);
        desktop.setAttributeFault(el("field"), c.attribute, std::nullopt);
        if (c.incomplete) {
            EXPECT_TRUE(read.is<Worker::DescriptorReadResult::Incomplete>()) << c.attribute << c.code;
            continue;
        }
        ASSERT_TRUE(read.is<Worker::DescriptorReadResult::Value>()) << c.attribute << c.code;
        EXPECT_EQ(read.as<Worker::DescriptorReadResult::Value>()->descriptor.value, "note");
        EXPECT_EQ(read.as<Worker::DescriptorReadResult::Value>()->descriptor.help, std::nullopt);
        const std::vector<std::string> calls = backend->calls();
        ASSERT_EQ(calls.size(), 17u);
        for (std::size_t index = 0; index < 16; ++index)
            EXPECT_EQ(calls[index + 1], "copy " + Worker::descriptorAttributeNames()[index]);
    }

    // Any other failure of the batch makes the node untrustworthy, with no single reads.
    desktop.setBatchFault(pid, "AXPosition", BatchFault{axe::noValue, BatchFault::Values::all});
    backend->clear();
    EXPECT_TRUE(Worker::descriptor(el("field"), 3, clock).is<Worker::DescriptorReadResult::Incomplete>());
    EXPECT_EQ(backend->calls(), std::vector<std::string>{"batch"});
}

TEST_F(DetachedAXObservationReadsTest, ChildListsMergeOnceInAttributeOrder) {
    const auto refs = [&](std::initializer_list<const char*> names) {
        Value::Array items;
        for (const char* name : names)
            items.push_back(Value::element(el(name)));
        return Value::array(items);
    };
    desktop.setAttribute(el("group"), "AXVisibleChildren", refs({"small", "field"}));
    desktop.setAttribute(el("group"), "AXRows", refs({"field", "main"}));
    const Worker::ChildrenReadResult read = Worker::children(el("group"), 1, clock);
    EXPECT_FALSE(read.incomplete);
    EXPECT_EQ(read.children, (std::vector{el("field"), el("check"), el("button"), el("thin"), el("small"), el("editable"),
                                          *desktop.windowElement(*desktop.windowID(pid, "main"))}));

    const std::vector<platform::ax::ElementRef> own = {el("field"), el("check"), el("button"),
                                                       el("thin"),  el("small"), el("editable")};
    // The batch refused as a whole: the plain child list alone, incomplete unless unsupported.
    for (const auto& [code, incomplete] : {std::pair{axe::noValue, true}, {axe::attributeUnsupported, false}}) {
        desktop.setBatchFault(pid, "AXVisibleChildren", BatchFault{code, BatchFault::Values::none});
        const Worker::ChildrenReadResult fallback = Worker::children(el("group"), 1, clock);
        EXPECT_EQ(fallback.children, own) << code;
        EXPECT_EQ(fallback.incomplete, incomplete) << code;
    }
    // An unexpected failure of the single read marks even a supported fallback incomplete.
    desktop.setAttributeFault(el("group"), "AXChildren", AttributeFault::error(axe::cannotComplete));
    EXPECT_EQ(Worker::children(el("group"), 1, clock), (Worker::ChildrenReadResult{{}, true}));
}

TEST_F(DetachedAXObservationReadsTest, SettabilityIsAskedOnlyOfValueRolesWhileTimeIsLeft) {
    const Worker::Instant deadline = clock->now() + 100ms;
    EXPECT_EQ(Worker::valueSettable(el("field"), "AXTextField", ElementType::textField, 4, deadline, clock), true);
    EXPECT_EQ(backend->calls(), (std::vector<std::string>{"timeout " + std::to_string(0.1f), "settable AXValue"}));
    backend->clear();
    // A role without value metadata is asked only when it was recovered as a text field.
    EXPECT_EQ(Worker::valueSettable(el("editable"), "AXGroup", ElementType::group, 4, deadline, clock), std::nullopt);
    EXPECT_TRUE(backend->calls().empty());
    Worker::valueSettable(el("editable"), "AXGroup", ElementType::textField, 4, deadline, clock);
    EXPECT_EQ(backend->calls(), (std::vector<std::string>{"timeout " + std::to_string(0.1f), "settable AXValue"}));
    EXPECT_EQ(Worker::valueSettable(el("check"), "axcheckbox", ElementType::checkbox, 4, deadline, clock), false);
    backend->clear();
    EXPECT_EQ(Worker::valueSettable(el("field"), "AXTextField", ElementType::textField, 4, clock->now(), clock),
              std::nullopt);
    EXPECT_TRUE(backend->calls().empty());
}

TEST_F(DetachedAXObservationReadsTest, FrameReadsTheSizeOnlyAfterAPosition) {
    const platform::ax::ElementRef window = *desktop.windowElement(*desktop.windowID(pid, "main"));
    EXPECT_EQ(Worker::frame(window, clock), Rect(100, 100, 500, 400));
    desktop.setAttributeFault(window, "AXPosition", AttributeFault::error(axe::cannotComplete));
    backend->clear();
    EXPECT_EQ(Worker::frame(window, clock), std::nullopt);
    EXPECT_EQ(backend->calls(), std::vector<std::string>{"copy AXPosition"});
}

// With debug logging on, a read writes its line when it was slow, failed unexpectedly or (a
// batch) was not used; its values are shown.
TEST_F(DetachedAXObservationReadsTest, DiagnosticLinesOfSlowAndFailedReads) {
    const auto lines = [](const platform::testing::LogCapture& capture) {
        std::vector<std::string> messages;
        for (const platform::log::Record& record : capture.records()) {
            if (record.category == "AXObservation") {
                EXPECT_EQ(record.level, platform::log::Level::debug);
                EXPECT_EQ(record.subsystem, "app.tovik.core");
                messages.push_back(record.message);
            }
        }
        return messages;
    };
    backend->slowAttribute = "AXTitle";
    backend->slowBy = 60ms;
    backend->descriptorTakes = 3ms;
    backend->batchTakes = 3ms;
    {
        platform::testing::LogCapture capture(platform::log::Level::debug);
        Worker::rawAttributeRead("AXTitle", el("button"), 7, clock);
        EXPECT_TRUE(Worker::descriptor(el("field"), 8, clock).is<Worker::DescriptorReadResult::Value>());
        desktop.setAttributeFault(el("field"), "AXRole", AttributeFault::errorBox(axe::failure));
        Worker::descriptor(el("field"), 9, clock);
        desktop.setBatchFault(pid, "AXVisibleChildren", BatchFault{axe::attributeUnsupported, BatchFault::Values::none});
        Worker::children(el("group"), 10, clock);
        desktop.setAttributeFault(el("button"), "AXHelp", AttributeFault::error(axe::cannotComplete));
        Worker::rawAttributeRead("AXHelp", el("button"), 11, clock);
        EXPECT_EQ(lines(capture),
                  (std::vector<std::string>{
                      "ax_read kind=attribute node=7 elapsed_ms=60.000 error=0 disposition=not_batched attribute=AXTitle "
                      "requested=1 returned=1 embedded=",
                      "ax_read kind=descriptorBatch node=9 elapsed_ms=3.000 error=0 disposition=incomplete attribute= "
                      "requested=16 returned=16 embedded=AXRole:-25200",
                      "ax_read kind=childrenBatch node=10 elapsed_ms=3.000 error=-25205 disposition=fallback attribute= "
                      "requested=15 returned=0 embedded=",
                      "ax_read kind=attribute node=11 elapsed_ms=0.000 error=-25204 disposition=not_batched "
                      "attribute=AXHelp requested=1 returned=0 embedded="}));
    }
    // Nothing is measured or written while debug logging is off.
    platform::testing::LogCapture capture(platform::log::Level::info);
    Worker::rawAttributeRead("AXTitle", el("button"), 7, clock);
    Worker::rawAttributeRead("AXHelp", el("button"), 11, clock);
    EXPECT_TRUE(lines(capture).empty());
}

} // namespace
} // namespace tovik::automation
