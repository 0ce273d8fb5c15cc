#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using Worker = DetachedAXObservationWorker;
using Observation = Worker::FocusObservation<int>;

constexpr std::int32_t kPid = 321;
constexpr std::uint64_t kGeneration = 99;
constexpr std::int64_t kWindow = 4500;

DetectedElement field(std::string id, Rect bounds = Rect(110, 140, 200, 24)) {
    return DetectedElement{std::move(id), ElementType::textField, "Subject", "draft", bounds, true, std::nullopt,
                           {{"role", "AXTextField"}, {"isFocused", "true"}, {"axEnabledKnown", "true"}}};
}

DetectedElement button(std::string id) {
    return DetectedElement{std::move(id), ElementType::button, "Send", std::nullopt, Rect(110, 200, 80, 24), true,
                           std::nullopt, {{"role", "AXButton"}}};
}

// One generic run with a clock of its own and a read that answers what the test says.
class DetachedAXTextSelectionTest : public ::testing::Test {
protected:
    DetachedAXTextSelectionTest() {
        context.applicationProcessId = kPid;
        context.applicationProcessStartIdentity = kGeneration;
        context.windowID = kWindow;
        context.windowBounds = Rect(100, 100, 600, 400);
        context.requiresFreshAccessibilityTree = false;
    }

    Observation observation(std::vector<DetectedElement> elements, std::map<std::string, int> references,
                            std::optional<std::string> corroborated = std::nullopt, bool complete = true) const {
        return Observation{std::move(elements), std::move(references), std::move(corroborated), complete};
    }

    // The snapshot of a field that still holds the focus with the selection 2…5.
    AXMutationObservationSnapshot confirmed(const DetectedElement& element) const {
        AXMutationObservationSnapshot snapshot;
        snapshot.identity = FocusedElementReceiptResolver::receipt(element, context);
        snapshot.focused = true;
        snapshot.selectedTextRange = TextSelectionRange::make(2, 3);
        return snapshot;
    }

    std::vector<DetectedElement> attach(const Observation& observed, Worker::Instant deadline) {
        return Worker::attachingFocusedTextSelection<int>(
            observed, context, deadline, [this] { return clock->now(); }, std::equal_to<int>(),
            [this](const int& reference, const AXMutationObservationTarget& target, Worker::Instant readDeadline) {
                reads.push_back({reference, target, readDeadline});
                if (readTakes > std::chrono::nanoseconds::zero())
                    clock->advance(readTakes);
                return answer;
            });
    }

    struct Read {
        int reference;
        AXMutationObservationTarget target;
        Worker::Instant deadline;
    };

    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    WindowContext context;
    std::optional<AXMutationObservationSnapshot> answer;
    std::chrono::nanoseconds readTakes{0};
    std::vector<Read> reads;
};

TEST_F(DetachedAXTextSelectionTest, TheOneFocusedPlainFieldCarriesItsConfirmedSelection) {
    const std::vector<DetectedElement> elements = {button("elem_0"), field("elem_1")};
    answer = confirmed(elements[1]);
    const Worker::Instant deadline = clock->now() + 100ms;

    const std::vector<DetectedElement> result = attach(observation(elements, {{"elem_1", 7}}), deadline);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].reference, 7);
    EXPECT_EQ(reads[0].target, (AXMutationObservationTarget{kPid, kGeneration, answer->identity}));
    // A quarter of the 0.1 s left.
    EXPECT_EQ(reads[0].deadline, ElementDetectionClock::instantAfter(clock->now(), static_cast<double>(0.025f)));
    EXPECT_EQ(result, (std::vector<DetectedElement>{elements[0], elements[1].replacingSelectedTextRange(TextSelectionRange::make(2, 3))}));
    EXPECT_EQ(result[1].attributes.at("selectedTextRangeLocation"), "2");
    EXPECT_EQ(result[1].attributes.at("selectedTextRangeLength"), "3");

    // Two references: only the corroborated one is read.
    reads.clear();
    EXPECT_EQ(attach(observation(elements, {{"elem_0", 3}, {"elem_1", 7}}, "elem_1"), deadline), result);
    EXPECT_EQ(reads.size(), 1u);
}

TEST_F(DetachedAXTextSelectionTest, AnyDoubtLeavesTheElementsUnchangedWithoutARead) {
    const DetectedElement focused = field("elem_1");
    answer = confirmed(focused);
    const Worker::Instant deadline = clock->now() + 1s;
    DetectedElement secure = focused;
    secure.attributes["role"] = "AXSecureTextField";
    DetectedElement inMenuBar = focused;
    inMenuBar.attributes["source"] = "ApplicationMenuBar";
    DetectedElement unfocused = focused;
    unfocused.attributes["isFocused"] = "false";
    DetectedElement pressable = focused;
    pressable.type = ElementType::button;
    struct Case {
        const char* name;
        Observation observed;
    };
    const Case cases[] = {
        {"incomplete", observation({focused}, {{"elem_1", 7}}, std::nullopt, false)},
        {"two references, none corroborated", observation({focused}, {{"elem_0", 3}, {"elem_1", 7}})},
        {"two ids for one node", observation({focused}, {{"elem_0", 7}, {"elem_1", 7}}, "elem_1")},
        {"corroborated id without reference", observation({focused}, {{"elem_0", 3}, {"elem_2", 7}}, "elem_1")},
        {"no element", observation({button("elem_0")}, {{"elem_1", 7}})},
        {"duplicate ids", observation({focused, focused}, {{"elem_1", 7}})},
        {"secure", observation({secure}, {{"elem_1", 7}})},
        {"menu bar", observation({inMenuBar}, {{"elem_1", 7}})},
        {"not focused", observation({unfocused}, {{"elem_1", 7}})},
        {"not a text field", observation({pressable}, {{"elem_1", 7}})},
        {"outside the window", observation({field("elem_1", Rect(900, 900, 20, 20))}, {{"elem_1", 7}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(attach(c.observed, deadline), c.observed.elements) << c.name;
        EXPECT_TRUE(reads.empty()) << c.name;
    }
    context.applicationProcessStartIdentity = 0;
    EXPECT_EQ(attach(observation({focused}, {{"elem_1", 7}}), deadline), std::vector{focused});
    EXPECT_TRUE(reads.empty());
}

TEST_F(DetachedAXTextSelectionTest, ReadsThatComeLateOrDisagreeChangeNothing) {
    const DetectedElement focused = field("elem_1");
    const Observation observed = observation({focused}, {{"elem_1", 7}});

    // 2 ms left: no read at all.
    answer = confirmed(focused);
    EXPECT_EQ(attach(observed, clock->now() + 2ms), observed.elements);
    EXPECT_TRUE(reads.empty());

    // An answer at its read deadline is too late, however good.
    readTakes = 50ms;
    EXPECT_EQ(attach(observed, clock->now() + 1s), observed.elements);
    EXPECT_EQ(reads.size(), 1u);
    readTakes = 0ns;

    std::vector<std::optional<AXMutationObservationSnapshot>> disagreeing;
    AXMutationObservationSnapshot moved = confirmed(focused);
    moved.focused = false;
    disagreeing.push_back(moved);
    AXMutationObservationSnapshot other = confirmed(focused);
    other.identity.role = "AXTextArea";
    disagreeing.push_back(other);
    AXMutationObservationSnapshot shifted = confirmed(focused);
    shifted.identity.frame = Rect(111, 140, 200, 24);
    disagreeing.push_back(shifted);
    AXMutationObservationSnapshot noRange = confirmed(focused);
    noRange.selectedTextRange.reset();
    disagreeing.push_back(noRange);
    disagreeing.push_back(std::nullopt);
    for (const auto& snapshot : disagreeing) {
        answer = snapshot;
        EXPECT_EQ(attach(observed, clock->now() + 1s), observed.elements);
    }
    EXPECT_EQ(reads.size(), 6u);
}

} // namespace
} // namespace tovik::automation
