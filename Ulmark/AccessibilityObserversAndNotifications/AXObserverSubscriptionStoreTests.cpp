#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverKeyAndPID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionError.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionStore.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {
namespace {

using platform::ax::ElementRef;
using Scope = AXObserverRegistrationKey::Scope;

constexpr std::int32_t kPid = 4242;

class StubObserver final : public platform::ax::Observer {
public:
    std::int32_t pid() const override { return kPid; }
    void attachRunLoopSource() override {}
    void detachRunLoopSource() override {}
    void invalidateRunLoopSource() override {}
    bool isRunLoopSourceAttached() const override { return true; }
};

ElementRef button(std::int32_t pid = kPid) { return ElementRef::node(pid, 7, 1); }

AXObserverRegistrationKey processKey(AXNotification notification = AXNotification::valueChanged,
                                     std::int32_t pid = kPid) {
    return {{pid, notification}, Element(ElementRef::application(pid)), Scope::process};
}

AXObserverRegistrationKey elementKey(const ElementRef& element,
                                     AXNotification notification = AXNotification::valueChanged) {
    return {{element.pid(), notification}, Element(element), Scope::element};
}

AXObserverNotificationEvent event(const ElementRef& element, AXNotification notification = AXNotification::valueChanged,
                                  std::shared_ptr<platform::ax::Observer> observer = nullptr) {
    return {std::move(observer), element.pid(), notification, std::string(platform::rawValue(notification)),
            element, std::nullopt, std::nullopt};
}

// Every store operation belongs to the main domain; each test body runs inside it.
class AXObserverSubscriptionStoreTest : public ::testing::Test {
protected:
    template <typename F> void onMain(F body) { platform::MainActor::run(body); }

    // A handler that records `name` each time it is called.
    AXStoredNotificationHandler recorder(std::string name) {
        return AXStoredNotificationHandler::standard(
            [this, name](std::int32_t, AXNotification, const ElementRef&, const AXStoredNotificationHandler::UserInfo&) {
                calls.push_back(name);
            });
    }

    std::vector<std::string> calls;
    AXObserverSubscriptionStore store;
};

TEST(AXObserverRegistrationKey, EqualityFollowsScopeAndPlatformEqualityOfElements) {
    const ElementRef first = button();
    const ElementRef sameElementOtherObject = button();
    ASSERT_FALSE(first.sameObject(sameElementOtherObject));

    struct Case {
        const char* name;
        AXObserverRegistrationKey a;
        AXObserverRegistrationKey b;
        bool equal;
    };
    const AXObserverRegistrationKey processWithButton{{kPid, AXNotification::valueChanged}, Element(first),
                                                      Scope::process};
    const std::vector<Case> cases = {
        {"process keys ignore their elements", processKey(), processWithButton, true},
        {"element keys over equal elements", elementKey(first), elementKey(sameElementOtherObject), true},
        {"element keys over different elements", elementKey(first), elementKey(ElementRef::node(kPid, 8, 1)), false},
        {"process never equals element", processKey(), elementKey(ElementRef::application(kPid)), false},
        {"other notification", processKey(AXNotification::titleChanged), processKey(), false},
        {"other process", processKey(AXNotification::valueChanged, kPid + 1), processKey(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
        }
    }
}

TEST(AXNotificationSubscriptionKey, KeysOfOneProcessAndNotificationAreEqualAndHashAlike) {
    const AXNotificationSubscriptionKey a{kPid, AXNotification::windowMinimized};
    EXPECT_EQ(a, (AXNotificationSubscriptionKey{kPid, AXNotification::windowMinimized}));
    EXPECT_EQ(a.hash(), (AXNotificationSubscriptionKey{kPid, AXNotification::windowMinimized}.hash()));
    EXPECT_NE(a, (AXNotificationSubscriptionKey{kPid, AXNotification::windowMoved}));
    const AXObserverKeyAndPID b{kPid, AXNotification::windowMinimized};
    EXPECT_EQ(b.hash(), a.hash());
}

TEST_F(AXObserverSubscriptionStoreTest, SubscribersOfOneKeyShareItUntilTheLastLeaves) {
    onMain([&] {
        const SubscriptionToken first = store.add(processKey(), recorder("first"));
        const SubscriptionToken second = store.add(processKey(), recorder("second"));
        EXPECT_NE(first, second);
        EXPECT_EQ(store.handlerCount(processKey()), 2);

        const auto firstRemoval = store.remove(first);
        EXPECT_FALSE(firstRemoval.removedLastHandler);
        EXPECT_EQ(firstRemoval.registration, processKey());
        EXPECT_TRUE(store.contains(processKey()));

        const auto secondRemoval = store.remove(second);
        EXPECT_TRUE(secondRemoval.removedLastHandler);
        EXPECT_FALSE(store.contains(processKey()));
        EXPECT_EQ(store.handlerCount(processKey()), 0);
        EXPECT_FALSE(store.containsSubscriptions(kPid));
    });
}

TEST_F(AXObserverSubscriptionStoreTest, TheSameHandlerAddedTwiceIsStoredTwice) {
    onMain([&] {
        const AXStoredNotificationHandler handler = recorder("twice");
        store.add(processKey(), handler);
        store.add(processKey(), handler);
        store.dispatch(event(button()));
        EXPECT_EQ(calls, (std::vector<std::string>{"twice", "twice"}));
    });
}

TEST_F(AXObserverSubscriptionStoreTest, ElementKeysOverEqualElementsAreOneKey) {
    onMain([&] {
        store.add(elementKey(button()), recorder("a"));
        store.add(elementKey(button()), recorder("b"));
        EXPECT_EQ(store.handlerCount(elementKey(button())), 2);
    });
}

TEST_F(AXObserverSubscriptionStoreTest, AnElementKeyHearsOnlyItsElementWhileAProcessKeyHearsAll) {
    onMain([&] {
        store.add(processKey(), recorder("process"));
        store.add(elementKey(button()), recorder("element"));

        // Another reference to the same element still matches.
        store.dispatch(event(button()));
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (std::vector<std::string>{"element", "process"}));

        calls.clear();
        store.dispatch(event(ElementRef::node(kPid, 99, 1)));
        EXPECT_EQ(calls, std::vector<std::string>{"process"});
    });
}

TEST_F(AXObserverSubscriptionStoreTest, EventsOfAnotherNotificationOrProcessCallNothing) {
    onMain([&] {
        store.add(processKey(), recorder("process"));
        store.add(elementKey(button()), recorder("element"));
        store.dispatch(event(button(), AXNotification::titleChanged));
        store.dispatch(event(button(kPid + 1)));
        EXPECT_TRUE(calls.empty());
    });
}

TEST_F(AXObserverSubscriptionStoreTest, HandlersGetTheirOwnViewOfTheEvent) {
    onMain([&] {
        std::vector<std::string> seen;
        store.add(processKey(), AXStoredNotificationHandler::standard(
                                    [&](std::int32_t pid, AXNotification notification, const ElementRef& element,
                                        const AXStoredNotificationHandler::UserInfo& userInfo) {
                                        EXPECT_EQ(pid, kPid);
                                        EXPECT_EQ(notification, AXNotification::valueChanged);
                                        EXPECT_EQ(element, button());
                                        ASSERT_TRUE(userInfo.has_value());
                                        EXPECT_EQ(userInfo->at("AXKey"), PlainValue::text("converted"));
                                        seen.push_back("standard");
                                    }));
        store.add(processKey(), AXStoredNotificationHandler::observerAware(
                                    [&](const std::shared_ptr<platform::ax::Observer>& observer,
                                        const ElementRef& element, const std::string& name,
                                        const std::optional<platform::Value>& rawUserInfo) {
                                        EXPECT_NE(observer, nullptr);
                                        EXPECT_EQ(element, button());
                                        EXPECT_EQ(name, "AXValueChanged");
                                        EXPECT_EQ(rawUserInfo, platform::Value::string("raw"));
                                        seen.push_back("observerAware");
                                    }));

        AXObserverNotificationEvent withoutObserver = event(button());
        withoutObserver.rawUserInfo = platform::Value::string("raw");
        withoutObserver.userInfo = std::map<std::string, PlainValue>{{"AXKey", PlainValue::text("converted")}};
        store.dispatch(withoutObserver);
        EXPECT_EQ(seen, std::vector<std::string>{"standard"});

        seen.clear();
        AXObserverNotificationEvent withObserver = withoutObserver;
        withObserver.observer = std::make_shared<StubObserver>();
        store.dispatch(withObserver);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"observerAware", "standard"}));
    });
}

TEST_F(AXObserverSubscriptionStoreTest, AHandlerThatUnsubscribesAnotherDoesNotCutTheCurrentDelivery) {
    onMain([&] {
        std::optional<SubscriptionToken> victim;
        std::int64_t victimCalls = 0;
        std::int64_t killerCalls = 0;
        const auto killer = [&](std::int32_t, AXNotification, const ElementRef&,
                                const AXStoredNotificationHandler::UserInfo&) {
            ++killerCalls;
            if (victim) {
                store.remove(*victim);
                victim.reset();
            }
        };
        const auto counted = [&](std::int32_t, AXNotification, const ElementRef&,
                                 const AXStoredNotificationHandler::UserInfo&) { ++victimCalls; };
        // Both orders of collection must keep the victim in this delivery: register the victim
        // under both scopes' keys so that whichever handler runs first, the other still runs.
        store.add(processKey(), AXStoredNotificationHandler::standard(killer));
        victim = store.add(elementKey(button()), AXStoredNotificationHandler::standard(counted));

        store.dispatch(event(button()));
        EXPECT_EQ(killerCalls, 1);
        EXPECT_EQ(victimCalls, 1);

        store.dispatch(event(button()));
        EXPECT_EQ(killerCalls, 2);
        EXPECT_EQ(victimCalls, 1);
        EXPECT_FALSE(store.contains(elementKey(button())));
    });
}

TEST_F(AXObserverSubscriptionStoreTest, ContainsQuestionsIgnoreWhatTheyDoNotName) {
    onMain([&] {
        store.add(elementKey(button(), AXNotification::titleChanged), recorder("title"));
        EXPECT_TRUE(store.contains(kPid, AXNotification::titleChanged));
        EXPECT_FALSE(store.contains(kPid, AXNotification::valueChanged));
        EXPECT_FALSE(store.contains(processKey(AXNotification::titleChanged)));
        EXPECT_TRUE(store.containsSubscriptions(kPid));
        EXPECT_FALSE(store.containsSubscriptions(kPid + 1));
    });
}

TEST_F(AXObserverSubscriptionStoreTest, RemoveAllTakesEveryHandlerOfOneProcessOnly) {
    onMain([&] {
        const SubscriptionToken a = store.add(processKey(), recorder("a"));
        const SubscriptionToken b = store.add(elementKey(button(), AXNotification::moved), recorder("b"));
        const SubscriptionToken other = store.add(processKey(AXNotification::valueChanged, kPid + 1), recorder("c"));

        std::vector<SubscriptionToken> tokens = store.tokens(kPid);
        std::sort(tokens.begin(), tokens.end());
        std::vector<SubscriptionToken> expected{a, b};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tokens, expected);

        EXPECT_EQ(store.removeAll(kPid), 2);
        EXPECT_FALSE(store.containsSubscriptions(kPid));
        EXPECT_TRUE(store.tokens(kPid).empty());
        EXPECT_EQ(store.removeAll(kPid), 0);
        EXPECT_EQ(store.tokens(kPid + 1), std::vector<SubscriptionToken>{other});
    });
}

TEST_F(AXObserverSubscriptionStoreTest, AnUnknownTokenIsRefusedWithItsIdAndChangesNothing) {
    onMain([&] {
        const SubscriptionToken token = store.add(processKey(), recorder("a"));
        const SubscriptionToken kept = store.add(processKey(), recorder("b"));
        store.remove(token);
        try {
            store.remove(token);
            FAIL() << "a removed token was removed again";
        } catch (const AccessibilityError& error) {
            EXPECT_EQ(error, AccessibilityError::tokenNotFound(token.id));
        }
        AXObserverSubscriptionStore other;
        EXPECT_THROW(other.remove(kept), AccessibilityError);
        EXPECT_EQ(store.handlerCount(processKey()), 1);
        EXPECT_EQ(store.tokens(kPid), std::vector<SubscriptionToken>{kept});
    });
}

TEST(AXObserverSubscriptionError, TranslatesIntoObserverSetupFailedDetails) {
    struct Case {
        AXObserverSubscriptionError error;
        std::string details;
    };
    const std::vector<Case> cases = {
        {AXObserverSubscriptionError::observerCreationFailed(321), "Could not create AXObserver for PID 321"},
        {AXObserverSubscriptionError::nativeRegistrationFailed(123, AXNotification::focusedUIElementChanged,
                                                               AXError::cannotComplete),
         "Failed to setup underlying AXObserver for PID 123 notification AXFocusedUIElementChanged (AXError -25204)"},
        {AXObserverSubscriptionError::nativeRegistrationFailed(9, AXNotification::windowMinimized,
                                                               static_cast<AXError>(-1)),
         "Failed to setup underlying AXObserver for PID 9 notification AXWindowMiniaturized (AXError -1)"},
        {AXObserverSubscriptionError::validation("Timed out awaiting observer cleanup for PID 5"),
         "Timed out awaiting observer cleanup for PID 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.accessibilityError(), AccessibilityError::observerSetupFailed(c.details)) << c.details;
    }
}

} // namespace
} // namespace ulmark
