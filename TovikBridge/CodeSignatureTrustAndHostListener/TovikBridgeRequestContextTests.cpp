#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskGroup.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using Context = TovikBridgeRequestContext;
using Authority = std::shared_ptr<TovikBridgeOperationReceiptAuthority>;

platform::Deadline safety() {
    return platform::Deadline::after(10s);
}

// The authority is only named so far; an opaque token stands in for one and is never used.
Authority authorityToken() {
    return std::static_pointer_cast<TovikBridgeOperationReceiptAuthority>(
        std::shared_ptr<void>(std::make_shared<int>(0)));
}

TovikBridgeNegotiatedSessionCapabilities capabilities(std::int64_t minor) {
    TovikBridgeNegotiatedSessionCapabilities negotiated;
    negotiated.protocolVersion = {1, minor};
    negotiated.setValueVerification = minor >= 37;
    negotiated.compositeTypeDelivery = minor >= 36;
    return negotiated;
}

TovikBridgeBrowserHandoffOperationContext handoff(const std::string& requestID) {
    TovikBridgePeer peer;
    peer.processIdentifier = 4242;
    return TovikBridgeBrowserHandoffOperationContext{*platform::UUID::make(requestID),
                                                     platform::UUID::random(), peer};
}

// The five values of one request, bound together the way the listener and the attested
// execution bind them between them.
struct RequestValues {
    bool probeAnswer = true;
    Authority authority;
    bool attested = false;
    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
    std::optional<TovikBridgeBrowserHandoffOperationContext> handoff;
};

// What code inside a request sees; `probeAnswer` is empty when no probe is bound.
struct Seen {
    std::optional<bool> probeAnswer;
    Authority authority;
    bool attested = false;
    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
    std::optional<TovikBridgeBrowserHandoffOperationContext> handoff;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seenByThisRequest() {
    const Context::ClientConnectionProbe probe = Context::clientConnectionProbe().get();
    return Seen{probe ? std::optional<bool>(probe()) : std::nullopt,
                Context::operationReceiptAuthority().get(),
                Context::usesAttestedOperationResultSemantics().get(),
                Context::negotiatedSessionCapabilities().get(), Context::browserHandoffOperation().get()};
}

Seen expected(const RequestValues& values) {
    return Seen{values.probeAnswer, values.authority, values.attested, values.capabilities, values.handoff};
}

const Seen kDefaults{};

template <typename F> auto serve(const RequestValues& values, F body) {
    const bool answer = values.probeAnswer;
    return Context::clientConnectionProbe().withValue(
        [answer] { return answer; },
        [&] {
            return Context::operationReceiptAuthority().withValue(values.authority, [&] {
                return Context::usesAttestedOperationResultSemantics().withValue(values.attested, [&] {
                    return Context::negotiatedSessionCapabilities().withValue(values.capabilities, [&] {
                        return Context::browserHandoffOperation().withValue(values.handoff, body);
                    });
                });
            });
        });
}

// What one request reports from inside its extent: its own view, a child's view after a hop
// into the main domain, and whether its checks let it go on.
struct Report {
    Seen own;
    Seen child;
    bool active = false;
    friend bool operator==(const Report&, const Report&) = default;
};

bool requestIsActive() {
    try {
        Context::checkRequestIsActive();
        return true;
    } catch (const platform::CancellationError&) {
        return false;
    }
}

TEST(TovikBridgeRequestContext, OutsideAnyBindingOnlyCancellationEndsARequest) {
    EXPECT_EQ(seenByThisRequest(), kDefaults);
    EXPECT_TRUE(requestIsActive());
    EXPECT_TRUE(platform::Task<bool>::start([] { return requestIsActive(); }).value());

    // A cancelled task is ended before any probe is asked.
    std::atomic<std::int64_t> probeCalls{0};
    platform::Event cancelled;
    platform::Task<bool> task = platform::Task<bool>::start([&] {
        return Context::clientConnectionProbe().withValue(
            [&probeCalls] {
                ++probeCalls;
                return true;
            },
            [&] {
                cancelled.wait(safety());
                return requestIsActive();
            });
    });
    task.cancel();
    cancelled.set();
    EXPECT_FALSE(task.value());
    EXPECT_EQ(probeCalls.load(), 0);
}

TEST(TovikBridgeRequestContext, AProbeThatReportsTheClientGoneEndsTheRequest) {
    std::vector<bool> answers;
    bool connected = true;
    Context::clientConnectionProbe().withValue([&connected] { return connected; },
                                               [&] {
                                                   answers.push_back(requestIsActive());
                                                   connected = false;
                                                   // The probe is asked at every check, so a disconnect
                                                   // between steps is seen at the next.
                                                   answers.push_back(requestIsActive());
                                                   try {
                                                       Context::checkRequestIsActive();
                                                       ADD_FAILURE() << "active after the client left";
                                                   } catch (const platform::CancellationError& error) {
                                                       EXPECT_EQ(error.domain(), "Swift.CancellationError");
                                                   }
                                               });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_TRUE(requestIsActive());
}

TEST(TovikBridgeRequestContext, ValuesFollowTheTaskAndEndWithTheirExtent) {
    const RequestValues attested{true, authorityToken(), true, capabilities(43),
                                 handoff("AAAAAAAA-0000-4000-8000-00000000000A")};
    const Seen want = expected(attested);
    serve(attested, [&] {
        EXPECT_EQ(seenByThisRequest(), want);
        // Child work, a hop into the main domain and a task group all see the request's values.
        EXPECT_EQ(platform::Task<Seen>::start([] { return seenByThisRequest(); }).value(), want);
        EXPECT_EQ(platform::Task<Seen>::start([] {
                      return platform::MainActor::run([] {
                          return platform::Task<Seen>::start([] { return seenByThisRequest(); }).value();
                      });
                  }).value(),
                  want);
        platform::TaskGroup<Seen> group;
        group.add([] { return seenByThisRequest(); });
        group.add([] { return seenByThisRequest(); });
        EXPECT_EQ(group.waitAll(), (std::vector<Seen>{want, want}));
        // Detached work belongs to no request.
        EXPECT_EQ(platform::Task<Seen>::detached([] { return seenByThisRequest(); }).value(), kDefaults);

        // An inner binding hides the outer one for its extent only.
        Context::usesAttestedOperationResultSemantics().withValue(false, [] {
            EXPECT_FALSE(Context::usesAttestedOperationResultSemantics().get());
            EXPECT_FALSE(platform::Task<bool>::start([] {
                             return Context::usesAttestedOperationResultSemantics().get();
                         }).value());
        });
        EXPECT_TRUE(Context::usesAttestedOperationResultSemantics().get());

        // A failed extent restores the values too.
        EXPECT_THROW(Context::negotiatedSessionCapabilities().withValue(
                         capabilities(30), []() -> int { throw platform::ErrorObject("test.domain", 1); }),
                     platform::ErrorObject);
        EXPECT_EQ(seenByThisRequest(), want);
    });
    EXPECT_EQ(seenByThisRequest(), kDefaults);
}

TEST(TovikBridgeRequestContext, ConcurrentRequestsNeverSeeEachOthersValues) {
    const RequestValues attested{true, authorityToken(), true, capabilities(43),
                                 handoff("AAAAAAAA-0000-4000-8000-00000000000A")};
    const RequestValues legacy{false, authorityToken(), false, std::nullopt, std::nullopt};

    // Both requests are inside their bindings at once before either looks.
    platform::Latch bothBound(2);
    const auto request = [&bothBound](const RequestValues& values) {
        return platform::Task<Report>::start([&bothBound, values] {
            return serve(values, [&bothBound] {
                bothBound.countDown();
                const bool met = bothBound.wait(safety());
                EXPECT_TRUE(met);
                return Report{seenByThisRequest(),
                              platform::Task<Seen>::start([] {
                                  return platform::MainActor::run([] { return seenByThisRequest(); });
                              }).value(),
                              requestIsActive()};
            });
        });
    };
    platform::Task<Report> first = request(attested);
    platform::Task<Report> second = request(legacy);
    EXPECT_EQ(first.value(), (Report{expected(attested), expected(attested), true}));
    EXPECT_EQ(second.value(), (Report{expected(legacy), expected(legacy), false}));
    EXPECT_EQ(seenByThisRequest(), kDefaults);
}

} // namespace
} // namespace tovik::bridge
