#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::mixerApp;
namespace code = ax::error;

// The attribute lists callers batch: an element's descriptor (two lengths) and its child lists.
const std::vector<std::string> kDescriptor = {"AXPosition", "AXSize", "AXRole", "AXTitle", "AXLabel", "AXValue",
                                              "AXDescription", "AXHelp", "AXRoleDescription", "AXIdentifier",
                                              "AXEnabled", "AXSelected", "AXFocused", "AXPlaceholderValue"};
const std::vector<std::string> kLongDescriptor = [] {
    auto names = kDescriptor;
    names.insert(names.end(), {"AXEditable", "AXKeyboardShortcut"});
    return names;
}();
const std::vector<std::string> kMetadata = {"AXPosition", "AXSize", "AXWindow", "AXRole",
                                            "AXSubrole", "AXTitle", "AXIdentifier"};
const std::vector<std::string> kChildLists = {"AXChildren", "AXVisibleChildren", "AXWebAreaChildren",
                                              "AXApplicationNavigation", "AXApplicationElements", "AXBodyArea",
                                              "AXSplitGroupContents", "AXLayoutAreaChildren", "AXGroupChildren",
                                              "AXContents", "AXChildrenInNavigationOrder", "AXSelectedChildren",
                                              "AXRows", "AXColumns", "AXTabs"};

class SimFaults : public testing::EditorDesktopTest {
protected:
    // Notifications of every change of the editor reach the queue.
    std::shared_ptr<ax::Observer> observeEditor() {
        auto observer = ax->createObserver(editor, [](auto&&...) {}).observer;
        observer->attachRunLoopSource();
        for (const char* name : {"AXValueChanged", "AXWindowCreated"}) {
            EXPECT_EQ(ax->addNotification(observer, ax->createApplication(editor), name, nullptr), code::success);
        }
        return observer;
    }
};

// --- Reads ----------------------------------------------------------------------------------

TEST_F(SimFaults, BatchFaultsAnswerEveryWholeRequestShape) {
    using Values = BatchFault::Values;
    struct Case {
        const char* key;
        BatchFault fault;
        const std::vector<std::string>* request;
        std::int32_t error;
        std::optional<std::size_t> count; // none: no values
    };
    const Case cases[] = {
        {"AXPosition", {code::attributeUnsupported, Values::none}, &kDescriptor, code::attributeUnsupported, {}},
        {"AXPosition", {code::notImplemented, Values::none}, &kDescriptor, code::notImplemented, {}},
        {"AXPosition", {code::parameterizedAttributeUnsupported, Values::none}, &kDescriptor,
         code::parameterizedAttributeUnsupported, {}},
        {"AXPosition", {code::success, Values::none}, &kDescriptor, code::success, {}},
        {"AXPosition", {code::cannotComplete, Values::none}, &kDescriptor, code::cannotComplete, {}},
        {"AXPosition", {code::noValue, Values::none}, &kDescriptor, code::noValue, {}},
        {"AXPosition", {code::invalidUIElement, Values::none}, &kDescriptor, code::invalidUIElement, {}},
        {"AXPosition", {code::apiDisabled, Values::none}, &kDescriptor, code::apiDisabled, {}},
        {"AXPosition", {code::attributeUnsupported, Values::all}, &kDescriptor, code::attributeUnsupported, 14},
        {"AXPosition", {code::noValue, Values::all}, &kDescriptor, code::noValue, 14},
        {"AXPosition", {code::success, Values::oneShort}, &kDescriptor, code::success, 13},
        {"AXPosition", {code::success, Values::oneShort}, &kLongDescriptor, code::success, 15},
        {"AXPosition", {code::success, Values::oneShort}, &kChildLists, code::success, 15}, // not named there
        {"AXChildren", {code::success, Values::oneShort}, &kChildLists, code::success, 14},
        {"AXWindow", {code::success, Values::oneShort}, &kMetadata, code::success, 6},
        {"AXWindow", {code::success, Values::oneShort}, &kDescriptor, code::success, 14},
        // Keyed by an attribute only the longer descriptor names: the shorter one is untouched.
        {"AXEditable", {code::attributeUnsupported, Values::none}, &kDescriptor, code::success, 14},
        {"AXEditable", {code::attributeUnsupported, Values::none}, &kLongDescriptor, code::attributeUnsupported, {}},
    };
    for (const auto& c : cases) {
        desktop.setBatchFault(editor, c.key, c.fault);
        const auto result = ax->copyMultipleAttributeValues(el("field"), *c.request, 0);
        EXPECT_EQ(result.error, c.error) << c.key << " " << c.fault.code;
        EXPECT_EQ(result.value ? std::optional(result.value->size()) : std::nullopt, c.count) << c.key << " " << c.fault.code;
        desktop.setBatchFault(editor, c.key, std::nullopt);
    }
    // The fault is the answer even to a request that would stop at its first failure.
    desktop.setBatchFault(editor, "AXPosition", BatchFault{code::success, Values::oneShort});
    const auto stopping = ax->copyMultipleAttributeValues(el("field"), kDescriptor, ax::kCopyMultipleAttributeOptionStopOnError);
    EXPECT_EQ(stopping.error, code::success);
    EXPECT_EQ(stopping.value->size(), 13U);
    desktop.setBatchFault(editor, "AXPosition", std::nullopt);
    // A fault of one application leaves the others alone.
    const auto mixer = desktop.launch(mixerApp());
    desktop.setBatchFault(mixer, "AXPosition", BatchFault{code::cannotComplete, Values::none});
    EXPECT_EQ(ax->copyMultipleAttributeValues(el("field"), kDescriptor, 0).error, code::success);
    EXPECT_EQ(ax->copyMultipleAttributeValues(*desktop.element(mixer, "volume"), kDescriptor, 0).error,
              code::cannotComplete);
}

TEST_F(SimFaults, AttributeFaultsShowAlikeInSingleAndBatchedReads) {
    struct Case {
        const char* attribute;
        AttributeFault fault;
        std::int32_t singleError;
        // The embedded or returned box's code; none: a box whose code cannot be read.
        std::optional<std::int32_t> boxCode;
        bool singleIsBox;
    };
    const Case cases[] = {
        {"AXRole", AttributeFault::error(code::failure), code::failure, code::failure, false},
        {"AXTitle", AttributeFault::error(code::failure), code::failure, code::failure, false},
        {"AXPosition", AttributeFault::error(code::cannotComplete), code::cannotComplete, code::cannotComplete, false},
        {"AXLabel", AttributeFault::error(code::noValue), code::noValue, code::noValue, false},
        {"AXHelp", AttributeFault::errorBox(code::noValue), code::success, code::noValue, true},
        {"AXDescription", AttributeFault::unreadableErrorBox(), code::success, std::nullopt, true},
    };
    const auto field = el("field");
    for (const auto& c : cases) desktop.setAttributeFault(field, c.attribute, c.fault);
    const auto batch = ax->copyMultipleAttributeValues(field, kDescriptor, 0);
    ASSERT_EQ(batch.error, code::success);
    ASSERT_EQ(batch.value->size(), kDescriptor.size());
    for (const auto& c : cases) {
        const auto slot = std::find(kDescriptor.begin(), kDescriptor.end(), c.attribute) - kDescriptor.begin();
        const ValueBox* embedded = (*batch.value)[static_cast<std::size_t>(slot)].boxValue();
        ASSERT_NE(embedded, nullptr) << c.attribute;
        EXPECT_EQ(embedded->type(), BoxType::axError) << c.attribute;
        EXPECT_EQ(embedded->errorValue(), c.boxCode) << c.attribute;

        const auto single = read(field, c.attribute);
        EXPECT_EQ(single.error, c.singleError) << c.attribute;
        ASSERT_EQ(single.value.has_value(), c.singleIsBox) << c.attribute;
        if (c.singleIsBox) {
            EXPECT_TRUE(*single.value->boxValue() == *embedded) << c.attribute;
        }
    }
    // A batch that stops at the first failure stops at the first faulted attribute.
    EXPECT_EQ(ax->copyMultipleAttributeValues(field, kDescriptor, ax::kCopyMultipleAttributeOptionStopOnError).error,
              code::cannotComplete);
    // An attribute the application calls unsupported is not among its names; cleared, it is back.
    desktop.setAttributeFault(field, "AXRole", AttributeFault::error(code::attributeUnsupported));
    auto names = *ax->copyAttributeNames(field).value;
    EXPECT_EQ(std::find(names.begin(), names.end(), "AXRole"), names.end());
    desktop.setAttributeFault(field, "AXRole", std::nullopt);
    EXPECT_EQ(*read(field, "AXRole").value->stringValue(), "AXTextField");

    // The application element has faults of its own.
    desktop.setAttributeFault(ax->createApplication(editor), "AXWindows", AttributeFault::error(code::noValue));
    EXPECT_EQ(read(ax->createApplication(editor), "AXWindows").error, code::noValue);
}

TEST_F(SimFaults, WindowNumberFaults) {
    const auto id = *desktop.windowID(editor, "document");
    EXPECT_EQ(ax->getWindow(window()).value, id);
    desktop.setWindowNumberFault(window(), code::cannotComplete);
    EXPECT_EQ(ax->getWindow(window()).error, code::cannotComplete);
    EXPECT_EQ(ax->getWindow(el("field")).value, id); // its elements still answer
    desktop.setWindowNumberFault(window(), code::success);
    const auto zero = ax->getWindow(window());
    EXPECT_EQ(zero.error, code::success);
    EXPECT_EQ(zero.value, 0U);
    // Chrome elements lie inside the window; a sheet is a window of its own, and so are its
    // elements' answers.
    desktop.setWindowNumberFault(window(), std::nullopt);
    EXPECT_EQ(ax->getWindow(*read(window(), "AXCloseButton").value->elementValue()).value, id);
    Desktop::WindowSpec ask;
    ask.name = "ask";
    ask.children.push_back({.name = "confirm", .role = "AXButton", .frame = Rect(10, 10, 80, 24)});
    const auto sheet = desktop.openSheet(id, ask);
    EXPECT_EQ(ax->getWindow(*desktop.windowElement(sheet)).value, sheet);
    EXPECT_EQ(ax->getWindow(el("confirm")).value, sheet);
    EXPECT_EQ(ax->getWindow(*read(*desktop.windowElement(sheet), "AXCloseButton").value->elementValue()).value, sheet);
    // An element answering 0 while its window answers its number.
    desktop.setWindowNumberFault(window(), std::nullopt);
    desktop.setWindowNumberFault(el("field"), code::success);
    EXPECT_EQ(ax->getWindow(el("field")).value, 0U);
    EXPECT_EQ(ax->getWindow(*read(el("field"), "AXWindow").value->elementValue()).value, id);
}

TEST_F(SimFaults, AnActionNamesFaultAnswersItsCodeForThatElementOnly) {
    const auto before = ax->copyActionNames(el("field"));
    ASSERT_EQ(before.error, code::success);
    desktop.setActionNamesFault(el("field"), code::cannotComplete);
    const auto faulted = ax->copyActionNames(el("field"));
    EXPECT_EQ(faulted.error, code::cannotComplete);
    EXPECT_FALSE(faulted.value);
    EXPECT_EQ(ax->copyActionNames(window()).error, code::success);
    desktop.setActionNamesFault(el("field"), std::nullopt);
    EXPECT_EQ(ax->copyActionNames(el("field")).value, before.value);
}

TEST_F(SimFaults, AWindowListMayHoldAnotherProcesssWindow) {
    const auto mixer = desktop.launch(mixerApp());
    const auto foreign = *desktop.windowElement(*desktop.windowID(mixer, "mixer"));
    desktop.setAdditionalWindows(editor, {foreign});
    const auto app = ax->createApplication(editor);
    const auto windows = *read(app, "AXWindows").value->arrayValue();
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_TRUE(*windows[0].elementValue() == window());
    EXPECT_EQ(ax->getPid(*windows[1].elementValue()).value, mixer);
    EXPECT_EQ(ax->getWindow(*windows[1].elementValue()).value, *desktop.windowID(mixer, "mixer"));
    EXPECT_EQ(ax->getAttributeValueCount(app, "AXWindows").value, 2);
    // Its children stay its own windows and menu bar.
    EXPECT_EQ(ax->getAttributeValueCount(app, "AXChildren").value, 2);
    // Element references held in attributes are read like any value.
    desktop.setAttribute(el("group"), "AXLinkedUIElements", Value::array({Value::element(foreign)}));
    EXPECT_TRUE(*(*read(el("group"), "AXLinkedUIElements").value->arrayValue())[0].elementValue() == foreign);
}

TEST_F(SimFaults, CountAndRangeReadsAgreeWithTheFullRead) {
    for (const auto& element : {window(), el("group"), ax->createApplication(editor)}) {
        const auto full = *read(element, "AXChildren").value->arrayValue();
        const auto count = ax->getAttributeValueCount(element, "AXChildren");
        ASSERT_EQ(count.error, code::success);
        ASSERT_EQ(count.value, static_cast<std::int64_t>(full.size()));
        EXPECT_EQ(ax->copyAttributeValues(element, "AXChildren", 0, *count.value).value, full);
        for (std::int64_t index = 0; index < *count.value; ++index) {
            const auto one = ax->copyAttributeValues(element, "AXChildren", index, 1);
            ASSERT_EQ(one.error, code::success);
            EXPECT_EQ(*one.value, Value::Array{full[static_cast<std::size_t>(index)]});
        }
        // A run longer than what is left gives what is left.
        EXPECT_EQ(ax->copyAttributeValues(element, "AXChildren", *count.value - 1, 100).value->size(), 1U);
        EXPECT_EQ(ax->copyAttributeValues(element, "AXChildren", *count.value, 1).value->size(), 0U);
    }
    struct Case {
        const char* attribute;
        std::int64_t index;
        std::int64_t maxValues;
        std::int32_t error;
    };
    const Case cases[] = {
        {"AXChildren", -1, 1, code::illegalArgument},  {"AXChildren", 0, 0, code::illegalArgument},
        {"AXChildren", 6, 1, code::illegalArgument},   {"AXRole", 0, 1, code::illegalArgument},
        {"AXDescription", 0, 1, code::noValue},        {"AXNoSuchThing", 0, 1, code::attributeUnsupported},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ax->copyAttributeValues(el("group"), c.attribute, c.index, c.maxValues).error, c.error) << c.attribute;
    }
    EXPECT_EQ(ax->getAttributeValueCount(el("group"), "AXRole").error, code::illegalArgument);
    desktop.setAttributeFault(el("group"), "AXChildren", AttributeFault::error(code::cannotComplete));
    EXPECT_EQ(ax->getAttributeValueCount(el("group"), "AXChildren").error, code::cannotComplete);
    EXPECT_EQ(ax->copyAttributeValues(el("group"), "AXChildren", 0, 1).error, code::cannotComplete);
}

// --- Writes and actions ---------------------------------------------------------------------

TEST_F(SimFaults, WriteAndActionFaultsDecideTheCodeAndWhenTheEffectLands) {
    auto observer = observeEditor();
    const auto field = el("field");

    // Refused on the spot: the text stays; nothing is sent.
    desktop.setWriteFault(field, "AXValue", ChangeFault{code::failure, std::nullopt});
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("never")), code::failure);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");
    EXPECT_EQ(queue.drain(), 0);

    // Reported as failed, yet applied at once.
    desktop.setWriteFault(field, "AXValue", ChangeFault{code::cannotComplete, std::chrono::nanoseconds::zero()});
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("now")), code::cannotComplete);
    EXPECT_EQ(desktop.text(editor, "field"), "now");
    EXPECT_EQ(queue.drain(), 1);

    // Timed out for the caller and still pending; the application answers everything else at once.
    desktop.setWriteFault(field, "AXValue", ChangeFault{code::cannotComplete, std::chrono::hours(1)});
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("pending")), code::cannotComplete);
    EXPECT_EQ(*read(field, "AXValue").value->stringValue(), "now");
    EXPECT_EQ(ax->setAttributeValue(el("secret"), "AXValue", Value::string("other")), code::success);
    EXPECT_EQ(queue.drain(), 1);

    // Timed out for the caller and applied later, with its notification sent then.
    desktop.setWriteFault(field, "AXValue", ChangeFault{code::cannotComplete, std::chrono::milliseconds(20)});
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("late")), code::cannotComplete);
    ASSERT_TRUE(queue.waitForTask());
    EXPECT_EQ(desktop.text(editor, "field"), "late");
    EXPECT_EQ(queue.drain(), 1);

    // Paused later work holds a late write as it holds every other late change.
    desktop.pauseLaterWork();
    desktop.setWriteFault(field, "AXValue", ChangeFault{code::cannotComplete, std::chrono::nanoseconds(1)});
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("held")), code::cannotComplete);
    EXPECT_EQ(desktop.text(editor, "field"), "late");
    desktop.resumeLaterWork();
    ASSERT_TRUE(queue.waitForTask());
    EXPECT_EQ(desktop.text(editor, "field"), "held");
    EXPECT_EQ(queue.drain(), 1);

    // Actions: unsupported and never run, or accepted and run later.
    desktop.setActionFault(el("fill"), "AXPress", ChangeFault{code::actionUnsupported, std::nullopt});
    EXPECT_EQ(ax->performAction(el("fill"), "AXPress"), code::actionUnsupported);
    EXPECT_EQ(desktop.text(editor, "field"), "held");
    EXPECT_EQ(queue.drain(), 0);
    desktop.setActionFault(el("open"), "AXPress", ChangeFault{code::success, std::chrono::milliseconds(20)});
    EXPECT_EQ(ax->performAction(el("open"), "AXPress"), code::success);
    ASSERT_TRUE(queue.waitForTask()); // the window-created notification
    EXPECT_NE(desktop.windowID(editor, "panel"), std::nullopt);
    queue.drain();

    // Cleared, the write is plain again.
    desktop.setWriteFault(field, "AXValue", std::nullopt);
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("plain")), code::success);
    EXPECT_EQ(desktop.text(editor, "field"), "plain");
}

TEST_F(SimFaults, ADelayedEffectOutlastingTheTimeOutStillLandsWithItsOwnDelay) {
    auto observer = observeEditor();
    const auto field = el("field");
    desktop.setLatency(editor, std::chrono::milliseconds(30));
    ASSERT_EQ(ax->setMessagingTimeout(field, 0.005F), code::success);
    desktop.setWriteFault(field, "AXValue", ChangeFault{code::success, std::chrono::milliseconds(20)});
    const auto start = ContinuousClock::now();
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("both")), code::cannotComplete);
    ASSERT_TRUE(queue.waitForTask());
    EXPECT_GE(ContinuousClock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(desktop.text(editor, "field"), "both");
}

TEST_F(SimFaults, StoreRulesDecideWhatEveryReaderSees) {
    const auto mixer = desktop.launch(mixerApp());
    const auto volume = *desktop.element(mixer, "volume");
    struct Case {
        StoreRule rule;
        Value written;
        double stored;
    };
    const Case cases[] = {
        {StoreRule::round(5), Value::real(42), 40},
        {StoreRule::round(5), Value::integer(43), 45},
        {StoreRule::clamp(10, 20), Value::real(50), 20},
        {StoreRule::clamp(10, 20), Value::real(3), 10},
    };
    for (const auto& c : cases) {
        desktop.setStoreRule(volume, "AXValue", c.rule);
        ASSERT_EQ(ax->setAttributeValue(volume, "AXValue", c.written), code::success);
        EXPECT_EQ(read(volume, "AXValue").value->doubleValue(), c.stored);
        EXPECT_EQ(desktop.value(mixer, "volume")->doubleValue(), c.stored);
    }
    EXPECT_EQ(ax->setAttributeValue(volume, "AXValue", Value::string("loud")), code::illegalArgument);

    // Accepted and dropped: the text stays and nothing changes.
    const auto field = el("field");
    desktop.setStoreRule(field, "AXValue", StoreRule::ignore());
    ASSERT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("dropped")), code::success);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");

    // A selection write the application answers with a range of its own.
    desktop.setStoreRule(field, "AXSelectedTextRange", StoreRule::replace(Value::box(ValueBox::range({5, 0}))));
    ASSERT_EQ(ax->setAttributeValue(field, "AXSelectedTextRange", Value::box(ValueBox::range({1, 2}))), code::success);
    EXPECT_EQ(read(field, "AXSelectedTextRange").value->boxValue()->rangeValue(), (Range{5, 0}));
    EXPECT_EQ(*read(field, "AXSelectedText").value->stringValue(), "");
}

TEST_F(SimFaults, AValueBecomesReadableOnlyAfterItsReadLag) {
    const auto field = el("field");
    constexpr auto lag = std::chrono::milliseconds(40);
    desktop.setReadLag(field, "AXValue", lag);
    const auto written = ContinuousClock::now();
    ASSERT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("fresh")), code::success);
    const auto afterWrite = ContinuousClock::now();
    EXPECT_EQ(desktop.text(editor, "field"), "fresh"); // the application holds it at once
    // Reads answer the former text until the lag has run from the write, then the new one: a
    // read that shows the new text ended after the lag, one that shows the old began before
    // it was over.
    while (true) {
        const auto before = ContinuousClock::now();
        const auto text = *read(field, "AXValue").value->stringValue();
        const auto after = ContinuousClock::now();
        if (text == "fresh") {
            EXPECT_GE(after - written, lag);
            break;
        }
        EXPECT_EQ(text, "Hello");
        EXPECT_LT(before - afterWrite, lag);
        ASSERT_LT(after - written, std::chrono::seconds(10));
    }
    // Other attributes are not held back.
    EXPECT_EQ(read(field, "AXNumberOfCharacters").value->int64Value(), 5);
}

// --- Hangs, hit tests and the call log -------------------------------------------------------

TEST_F(SimFaults, AnAccessibilityHangLeavesApplicationPropertiesAndWindowRowsAnswering) {
    desktop.setHangScope(editor, HangScope::accessibility);
    desktop.setHung(editor, true);
    const auto backends = desktop.backends();
    const auto app = backends.workspace->runningApplication(editor);
    EXPECT_EQ(app->localizedName(), "Editor");
    EXPECT_FALSE(app->isHidden());
    EXPECT_TRUE(app->isActive());
    const auto rows = backends.windowList->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly, 0);
    ASSERT_EQ(rows->arrayValue()->size(), 1U);
    EXPECT_EQ((*rows->arrayValue())[0].find(cg::kCGWindowOwnerPID)->int64Value(), editor);

    // Accessibility waits until the hang is released.
    std::promise<std::int32_t> result;
    std::thread worker([&] { result.set_value(ax->copyAttributeValue(ax->createApplication(editor), "AXRole").error); });
    desktop.waitUntilBlocked(editor, 1);
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Widened to the whole process, property readers wait too.
    desktop.setHangScope(editor, HangScope::wholeProcess);
    std::promise<bool> hidden;
    std::thread reader([&] { hidden.set_value(app->isHidden()); });
    desktop.waitUntilBlocked(editor, 2);
    desktop.setHung(editor, false);
    EXPECT_EQ(future.get(), code::success);
    EXPECT_FALSE(hidden.get_future().get());
    worker.join();
    reader.join();
}

TEST_F(SimFaults, HitTestFaultsAnswerForTheApplicationAsked) {
    const auto mixer = desktop.launch(mixerApp());
    desktop.activate(mixer);
    const auto system = ax->createSystemWide();
    for (std::int32_t fault : {code::noValue, code::notImplemented, code::cannotComplete, code::apiDisabled}) {
        desktop.setHitTestFault(editor, fault);
        EXPECT_EQ(ax->copyElementAtPosition(ax->createApplication(editor), 130, 150).error, fault);
        EXPECT_EQ(ax->copyElementAtPosition(system, 130, 150).error, fault); // over the editor's window
        // Over the mixer's window, the mixer answers.
        EXPECT_TRUE(*ax->copyElementAtPosition(system, 430, 250).value == *desktop.element(mixer, "volume"));
    }
    desktop.setHitTestFault(editor, code::success);
    const auto empty = ax->copyElementAtPosition(ax->createApplication(editor), 130, 150);
    EXPECT_EQ(empty.error, code::success);
    EXPECT_FALSE(empty.value.has_value());
    desktop.setHitTestFault(editor, std::nullopt);
    EXPECT_TRUE(*ax->copyElementAtPosition(ax->createApplication(editor), 130, 150).value == el("field"));
}

TEST_F(SimFaults, TheCallLogSaysWhetherACallRanInTheMainDomain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    desktop.clearCallLog();
    (void)read(el("field"), "AXRole");
    (void)ax->performAction(el("fill"), "AXPress");
    EXPECT_EQ(desktop.callLog(), (std::vector<Desktop::CallRecord>{
                                     {"copyAttributeValue", editor, "AXRole", code::success, false},
                                     {"performAction", editor, "AXPress", code::success, false},
                                 }));
    // A call the application answers itself never runs in the main domain at all.
    EXPECT_DEATH(MainActor::run([&] { (void)ax->performAction(el("fill"), "AXPress"); }),
                 "was made on the main actor: performAction AXPress");
}

} // namespace
} // namespace platform::sim
