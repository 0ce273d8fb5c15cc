#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::testing::Desktop;

// The editor and a second application beside it, with their reads' budgets on the desktop's
// held clock. A hang a test leaves is released, and its left-behind reads waited for, before
// the next test, which meets the same process ids.
class BoundedApplicationReadTest : public ::testing::Test {
protected:
    BoundedApplicationReadTest()
        : backends_(desktop.backends()), editor(desktop.launch(platform::testing::editorApp())),
          mixer(desktop.launch(platform::testing::mixerApp())) {}
    ~BoundedApplicationReadTest() override {
        desktop.setHung(editor, false);
        BoundedApplicationRead::waitUntilNoneUnderWay(editor);
    }

    Element field() const { return Element(*desktop.element(editor, "field")); }

    // The field's role read from the main domain, within `seconds`.
    platform::Task<std::optional<std::optional<std::string>>> roleFromTheMainDomain(double seconds) const {
        return platform::Task<std::optional<std::optional<std::string>>>::detached(
            [field = field(), pid = editor, seconds] {
                return MainActor::run([&] {
                    return BoundedApplicationRead::run(pid, seconds, [field] { return field.role(); });
                });
            });
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor;
    std::int32_t mixer;
};

TEST_F(BoundedApplicationReadTest, AHungApplicationLeavesTheMainDomainFreeAndIsAnsweredNothingAfterItsBudget) {
    const auto start = desktop.readBudgetClock()->now();
    desktop.setHung(editor, true);
    const auto read = roleFromTheMainDomain(6.0);
    desktop.waitUntilBlocked(editor, 1);

    // While the read waits for the hung editor, the main domain takes other work, the other
    // application's reads included.
    EXPECT_EQ(MainActor::run([&] {
                  return BoundedApplicationRead::run(mixer, 6.0, [volume = Element(*desktop.element(mixer, "volume"))] {
                      return volume.role();
                  });
              }),
              std::optional<std::optional<std::string>>(std::optional<std::string>("AXSlider")));
    EXPECT_EQ(BoundedApplicationRead::pendingReads(editor), 1);

    testing::passReadBudget(desktop.readBudgetClock(), start, 6.0);
    EXPECT_EQ(read.value(), std::nullopt);
    // The read itself is still inside the platform, holding its place, until the editor answers.
    EXPECT_EQ(BoundedApplicationRead::pendingReads(editor), 1);
    desktop.setHung(editor, false);
    BoundedApplicationRead::waitUntilNoneUnderWay(editor);
    EXPECT_EQ(BoundedApplicationRead::pendingReads(editor), 0);
}

// A caller that is cancelled while it waits for a hung application stops waiting at once, before
// the budget passes, with the cancellation error.
TEST_F(BoundedApplicationReadTest, ACallerCancelledWhileItWaitsStopsWithTheCancellationError) {
    desktop.setHung(editor, true);
    const auto read = roleFromTheMainDomain(6.0);
    desktop.waitUntilBlocked(editor, 1);
    read.cancel();
    EXPECT_THROW(read.value(), platform::CancellationError);
}

TEST_F(BoundedApplicationReadTest, AnAnsweringApplicationIsReadOffTheMainDomainAndOutsideEveryDomainInPlace) {
    const auto caller = std::this_thread::get_id();
    std::optional<std::thread::id> readOn;
    const auto inPlace = testing::outsideEveryDomain([&] {
        return BoundedApplicationRead::run(editor, 6.0, [&readOn, field = field()] {
            readOn = std::this_thread::get_id();
            return field.role();
        });
    });
    EXPECT_EQ(inPlace, std::optional<std::optional<std::string>>(std::optional<std::string>("AXTextField")));
    EXPECT_EQ(readOn, caller);

    EXPECT_EQ(roleFromTheMainDomain(6.0).value(),
              std::optional<std::optional<std::string>>(std::optional<std::string>("AXTextField")));
    std::vector<Desktop::CallRecord> roleReads;
    for (const auto& call : desktop.callLog()) {
        if (call.function == "copyAttributeValue" && call.detail == "AXRole")
            roleReads.push_back(call);
    }
    ASSERT_EQ(roleReads.size(), 2u);
    EXPECT_FALSE(roleReads[1].onMain);
    BoundedApplicationRead::waitUntilNoneUnderWay(editor);
}

TEST_F(BoundedApplicationReadTest, AProcessWhosePlacesAreAllTakenIsNotAskedAgain) {
    const auto start = desktop.readBudgetClock()->now();
    desktop.setHung(editor, true);
    // Budgets of 1 to 4 seconds, so that each read's timer can be waited for on its own.
    std::vector<platform::Task<std::optional<std::optional<std::string>>>> reads;
    for (std::int64_t place = 1; place <= BoundedApplicationRead::kPendingReadsPerProcess; ++place)
        reads.push_back(roleFromTheMainDomain(static_cast<double>(place)));
    desktop.waitUntilBlocked(editor, BoundedApplicationRead::kPendingReadsPerProcess);
    EXPECT_EQ(BoundedApplicationRead::pendingReads(editor), BoundedApplicationRead::kPendingReadsPerProcess);

    std::atomic<bool> asked = false;
    EXPECT_EQ(MainActor::run([&] {
                  return BoundedApplicationRead::run(editor, 6.0, [&asked] {
                      asked = true;
                      return 1;
                  });
              }),
              std::nullopt);
    EXPECT_FALSE(asked);

    for (std::size_t index = 0; index < reads.size(); ++index) {
        const double seconds = static_cast<double>(index + 1);
        const auto& clock = desktop.readBudgetClock();
        clock->waitForSleeperAt(platform::DeadlineClock::instantAfter(start, seconds));
    }
    desktop.readBudgetClock()->advance(std::chrono::seconds(4));
    for (const auto& read : reads)
        EXPECT_EQ(read.value(), std::nullopt);

    desktop.setHung(editor, false);
    BoundedApplicationRead::waitUntilNoneUnderWay(editor);
    EXPECT_EQ(roleFromTheMainDomain(6.0).value(),
              std::optional<std::optional<std::string>>(std::optional<std::string>("AXTextField")));
}

} // namespace
} // namespace ulmark
