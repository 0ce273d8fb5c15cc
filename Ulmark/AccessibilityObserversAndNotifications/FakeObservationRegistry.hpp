#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObservationRegistry.hpp"

// For tests: a registry that records what it is asked, answers the synchronous subscriptions
// from a script and holds each waiting subscription until the test answers it. Everything,
// the test's own waits included, happens in the main domain.

namespace ulmark::testing {

// Lets a test in the main domain wait for something that main-domain work elsewhere brings
// about: the wait is a suspension point, so that work can run meanwhile.
class MainDomainWaker {
public:
    void notify() {
        if (event_) event_->set();
    }
    // True once `condition` holds; false when it still does not after 10 s.
    template <typename Condition> bool waitUntil(Condition condition) {
        const auto deadline = platform::Deadline::after(std::chrono::seconds(10));
        while (!condition()) {
            event_ = std::make_shared<platform::Event>();
            if (!event_->wait(deadline)) return condition();
        }
        return true;
    }

private:
    std::shared_ptr<platform::Event> event_;
};

class FakeObservationRegistry final : public AXObservationRegistry {
public:
    struct Call {
        std::optional<std::int32_t> pid;
        std::optional<Element> element;
        AXNotification notification;
        NotificationHandler handler;
    };
    // A waiting subscription; the caller gets `answer` once the test delivers it.
    struct AsyncCall {
        Call call;
        std::shared_ptr<platform::OneShot<SubscriptionResult>> answer;
    };

    SubscriptionResult subscribe(std::optional<std::int32_t> pid, const std::optional<Element>& element,
                                 AXNotification notification, NotificationHandler handler) override {
        requireMainActor();
        calls.push_back({pid, element, notification, std::move(handler)});
        waker.notify();
        if (scriptedAnswers.empty()) return issueToken();
        SubscriptionResult answer = std::move(scriptedAnswers.front());
        scriptedAnswers.pop_front();
        return answer;
    }

    SubscriptionResult subscribeProcessAsync(std::int32_t pid, const std::optional<Element>& element,
                                             AXNotification notification, NotificationHandler handler) override {
        requireMainActor();
        auto call = std::make_shared<AsyncCall>(AsyncCall{{pid, element, notification, std::move(handler)},
                                                          platform::OneShot<SubscriptionResult>::make()});
        asyncCalls.push_back(call);
        waker.notify();
        // A suspension point: the main domain is free while the test decides.
        return call->answer->wait();
    }

    void unsubscribe(const SubscriptionToken& token) override {
        requireMainActor();
        givenBack.push_back(token);
        waker.notify();
        if (unsubscribeFailure) throw *unsubscribeFailure;
    }

    SubscriptionToken issueToken() {
        SubscriptionToken token{platform::UUID::random()};
        issued.push_back(token);
        return token;
    }

    // Answers the waiting subscription `index` (in the order they came) with a new token, which
    // it returns, or with `error`.
    SubscriptionToken answerWithToken(std::size_t index) {
        const SubscriptionToken token = issueToken();
        asyncCalls.at(index)->answer->deliver(token);
        return token;
    }
    void answerWithError(std::size_t index, const AccessibilityError& error) {
        asyncCalls.at(index)->answer->deliver(error);
    }
    bool waitForAsyncCalls(std::size_t count) {
        return waker.waitUntil([&] { return asyncCalls.size() >= count; });
    }
    bool waitForGivenBack(std::size_t count) {
        return waker.waitUntil([&] { return givenBack.size() >= count; });
    }
    // Answers every subscription still waiting, so that no task is left behind.
    void answerAllWithError(const AccessibilityError& error) {
        for (const auto& call : asyncCalls) call->answer->deliver(error);
    }

    std::vector<Call> calls;
    std::vector<std::shared_ptr<AsyncCall>> asyncCalls;
    std::deque<SubscriptionResult> scriptedAnswers;
    std::vector<SubscriptionToken> issued;
    std::vector<SubscriptionToken> givenBack;
    std::optional<AccessibilityError> unsubscribeFailure;
    MainDomainWaker waker;

private:
    static void requireMainActor() {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the registry is used on the main actor");
    }
};

} // namespace ulmark::testing
