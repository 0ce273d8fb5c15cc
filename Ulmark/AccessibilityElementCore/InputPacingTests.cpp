#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/InputPacing.hpp"

namespace ulmark {
namespace {

using platform::cg::Event;
using platform::cg::EventFlags;
using platform::cg::EventTapLocation;
using platform::cg::EventType;

// Notes every key event posted and opens `held` when `watchedKey` first goes down.
class KeyLog final : public platform::cg::EventSystem {
public:
    explicit KeyLog(std::uint16_t watchedKey) : watchedKey_(watchedKey) {}

    void post(EventTapLocation, const Event& event) override {
        const bool down = event.type() == EventType::keyDown;
        const auto code = event.integerValueField(platform::cg::EventField::keyboardEventKeycode);
        {
            std::lock_guard lock(mutex_);
            keys_.push_back(fmt::format("{} {}", down ? "down" : "up", code));
        }
        if (down && code == watchedKey_ && !opened_.exchange(true))
            held.countDown();
    }
    void postToPid(std::int32_t, const Event& event) override { post(EventTapLocation::hidEventTap, event); }
    bool preflightPostEventAccess() override { return true; }
    bool requestPostEventAccess() override { return true; }
    std::shared_ptr<const platform::keyboard::KeyboardLayout> currentKeyboardLayout() override { return nullptr; }

    std::vector<std::string> keys() const {
        std::lock_guard lock(mutex_);
        return keys_;
    }

    platform::Latch held{1};

protected:
    platform::Point cursorLocation() override { return {}; }

private:
    const std::uint16_t watchedKey_;
    std::atomic<bool> opened_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> keys_;
};

// A chord holds its main key for a real pause. Input asked for meanwhile by other work in the
// main domain must wait for the chord to end: a key let in during the hold would be typed with
// command held down (here command-x, a cut, instead of select-all followed by an x).
TEST(InputPacingTest, APauseKeepsOtherInputOutOfTheSequence) {
    platform::testing::Desktop desktop;
    auto log = std::make_shared<KeyLog>(0);
    auto backends = desktop.backends();
    backends.events = log;
    platform::ScopedBackends scoped(backends);

    std::thread other([&] {
        if (!log->held.wait(platform::Deadline::after(std::chrono::seconds(30))))
            return;
        platform::MainActor::run([] {
            auto gate = platform::testing::anyTargetGate();
            (void)Element::typeKey(SpecialKey::x, EventFlags(), gate);
        });
    });
    platform::MainActor::run([] {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::performHotkey({"cmd", "a"}, 0.3, gate);
    });
    other.join();

    EXPECT_EQ(log->keys(),
              (std::vector<std::string>{"down 55", "down 0", "up 0", "up 55", "down 7", "up 7"}));
}

} // namespace
} // namespace ulmark
