/*
 * A test rig joins one registry to a scripted provider, process probes, a clock and a sleeper, so
 * that a test can step the registry through its waits one event at a time. Provider calls and
 * sleeps follow one pattern: the arrival is recorded with a one-shot gate under a lock, watchers
 * whose count is reached are woken, and a blocking caller then waits on its gate. A test therefore
 * awaits the arrival first (`waitForCalls`, `waitForSleeps`) and ends it by index afterwards
 * (`release`, `fire`). Private registry state is read and planted through a friend class in the
 * main domain, and `waitUntil` covers what the registry's own tasks settle later. Blocked calls
 * have no time limit, so teardown has to settle their gates.
 */
#pragma once

// Test doubles of the handoff grant registry's surroundings (the provider of scoped sessions, the
// process probes, the Unix-millisecond clock and the sleeper of its time limits) and a view of
// its private state. Every double is driven by the test: nothing here waits on the wall clock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

namespace tovik::bridge {

// One requirement of the fake provider: each call takes the next scripted behaviour (or the
// fallback once the script is used up) and either answers, throws, stalls until the test releases
// it, or never returns (until `releaseAll`, which fails it). Calls are recorded with their
// argument, and the test can wait until a number of calls has arrived.
template <typename T, typename Argument> class GrantRegistryFakeRequirement {
public:
    using Reply = std::variant<T, std::exception_ptr>;

    // One scripted reaction. `value` is filled for `answer` alone and `error` for `fail` alone,
    // and `call` uses the member its kind names without checking it, so build behaviours with the
    // factories below.
    struct Behaviour {
        enum class Kind { answer, fail, stall, never };
        Kind kind = Kind::answer;
        std::function<T()> value;
        std::exception_ptr error;
        // A stalled call that honours cancellation ends as cancelled when its task is cancelled.
        bool honoursCancellation = false;

        // The maker keeps its own copy of `result`, so a behaviour used as the fallback can answer
        // any number of calls with equal values.
        static Behaviour answer(T result) {
            return Behaviour{Kind::answer, [result] { return result; }, nullptr, false};
        }
        // The maker runs anew for each call that takes this behaviour, on the calling thread and
        // after the requirement's lock is released.
        static Behaviour answerWith(std::function<T()> make) {
            return Behaviour{Kind::answer, std::move(make), nullptr, false};
        }
        static Behaviour fail(std::exception_ptr failure) {
            return Behaviour{Kind::fail, {}, std::move(failure), false};
        }
        static Behaviour stall(bool honoursCancellation = false) {
            return Behaviour{Kind::stall, {}, nullptr, honoursCancellation};
        }
        static Behaviour never() { return Behaviour{Kind::never, {}, nullptr, false}; }
    };

    explicit GrantRegistryFakeRequirement(Behaviour fallback) : fallback_(std::move(fallback)) {}

    // Appends to what is still unused. With the fallback `answer(true)` and a script of
    // `answer(false)` and `stall()`, the first call gives false, the second waits for the test,
    // and the third and later ones give true.
    void script(std::vector<Behaviour> behaviours) {
        std::lock_guard guard(lock_);
        for (auto& behaviour : behaviours)
            script_.push_back(std::move(behaviour));
    }
    // Counts for calls that arrive later and find the script empty; a call already waiting keeps
    // the behaviour it took.
    void setFallback(Behaviour fallback) {
        std::lock_guard guard(lock_);
        fallback_ = std::move(fallback);
    }

    // Made by the provider. A cancellation seen by a call that honours it is thrown as
    // CancellationError.
    T call(Argument argument) {
        Behaviour behaviour;
        std::shared_ptr<platform::OneShot<Reply>> gate;
        std::vector<std::shared_ptr<platform::OneShot<bool>>> arrived;
        {
            // Taking the behaviour, recording the argument and registering the gate form one step,
            // so concurrent calls use up the script in the order they are recorded.
            std::lock_guard guard(lock_);
            // A scripted behaviour is moved out and used once, whereas the fallback is copied and
            // stays for the next call.
            if (!script_.empty()) {
                behaviour = std::move(script_.front());
                script_.erase(script_.begin());
            } else {
                behaviour = fallback_;
            }
            gate = platform::OneShot<Reply>::make();
            arguments_.push_back(std::move(argument));
            // Added for every call, even one that answers or throws at once, so that an index
            // names the same call in `arguments_` and `gates_`. After one answered call, a stalled
            // second call is index 1.
            gates_.push_back(gate);
            // A watcher leaves the list as its count is reached, so it gets a single delivery.
            // With watchers for 1 and 3 calls, the first call wakes one, the second wakes none and
            // the third wakes the other.
            std::erase_if(watchers_, [&](const Watcher& watcher) {
                if (watcher.count > arguments_.size())
                    return false;
                arrived.push_back(watcher.arrived);
                return true;
            });
        }
        // Delivered outside the lock, so a woken test can use `callCount` or `release` at once.
        // The behaviour has not run yet, so a return from `waitForCalls` means that the call
        // arrived, not that it ended.
        for (const auto& watcher : arrived)
            watcher->deliver(true);
        switch (behaviour.kind) {
        case Behaviour::Kind::answer:
            return behaviour.value();
        case Behaviour::Kind::fail:
            std::rethrow_exception(behaviour.error);
        case Behaviour::Kind::stall:
            if (behaviour.honoursCancellation) {
                try {
                    // Waits without taking the reply, because a cancellation surfaces here as an
                    // exception. After a normal return the reply is present and the `wait` below
                    // collects it.
                    gate->waitForDelivery(platform::Deadline::never());
                } catch (const platform::CancellationError&) {
                    // Settles the gate, so a later `release` of this index gives false. If a reply
                    // was delivered just before, it stays in the gate unused and the call still
                    // ends as cancelled.
                    gate->deliverIfFirst(std::current_exception());
                    throw;
                }
            }
            return unwrap(gate->wait());
        case Behaviour::Kind::never:
            // Waits exactly like a stall that does not honour cancellation, so `release` with this
            // call's index would end it too.
            return unwrap(gate->wait());
        }
        // The four kinds have all returned or thrown by now; this gives the path after the switch
        // a result as well.
        return unwrap(gate->wait());
    }

    // Waits (a suspension point) until at least `count` calls have arrived.
    void waitForCalls(std::size_t count) {
        auto arrived = platform::OneShot<bool>::make();
        {
            // The check and the registration share the lock that `call` records under. A call is
            // thus either counted here or finds the watcher; with the check outside the lock, the
            // last awaited call could slip in between and this wait would never end.
            std::lock_guard guard(lock_);
            if (arguments_.size() >= count)
                return;
            watchers_.push_back({count, arrived});
        }
        arrived->wait();
    }
    std::size_t callCount() const {
        std::lock_guard guard(lock_);
        return arguments_.size();
    }
    // A copy in arrival order, so it stays valid while further calls come in.
    std::vector<Argument> arguments() const {
        std::lock_guard guard(lock_);
        return arguments_;
    }
    // Ends the `index`-th call (from 0) if it still waits; true when it did.
    bool release(std::size_t index, Reply reply) {
        std::shared_ptr<platform::OneShot<Reply>> gate;
        {
            std::lock_guard guard(lock_);
            // A reply for a call that has not arrived is refused, not stored for later. Use
            // `waitForCalls(index + 1)` before releasing `index`.
            if (index >= gates_.size())
                return false;
            gate = gates_[index];
        }
        // The reply may be a value or an exception pointer; the waiting call returns the one and
        // throws the other through `unwrap`.
        return gate->deliverIfFirst(std::move(reply));
    }
    // Fails every call still waiting, so no test leaves a thread behind.
    void releaseAll() {
        std::vector<std::shared_ptr<platform::OneShot<Reply>>> gates;
        {
            std::lock_guard guard(lock_);
            // The copy lets the gates be settled without holding the lock. Gates are not removed,
            // and one that already has a reply keeps it, so a repeated `releaseAll` changes
            // nothing for them.
            gates = gates_;
        }
        for (const auto& gate : gates)
            gate->deliverIfFirst(std::make_exception_ptr(platform::CancellationError()));
    }

private:
    // One `waitForCalls` in progress: `arrived` is delivered when `count` calls have been
    // recorded.
    struct Watcher {
        std::size_t count;
        std::shared_ptr<platform::OneShot<bool>> arrived;
    };

    // Turns a reply back into the outcome of a call. The choice is made by type, so `T` must not
    // be std::exception_ptr itself; requirements without a result use std::monostate.
    static T unwrap(Reply reply) {
        if (auto* error = std::get_if<std::exception_ptr>(&reply))
            std::rethrow_exception(*error);
        return std::get<T>(std::move(reply));
    }

    // Guards the members below and is mutable so that const readers can lock it. It is not
    // recursive: no gate is settled and no maker runs while it is held, since either could lead
    // back into this object.
    mutable std::mutex lock_;
    Behaviour fallback_;
    std::vector<Behaviour> script_;
    std::vector<Argument> arguments_;
    std::vector<std::shared_ptr<platform::OneShot<Reply>>> gates_;
    std::vector<Watcher> watchers_;
};

// The host application's provider as the tests script it. By default it supports bootstrap,
// creates every session, hands out fresh authorisations, discards at once, confirms every
// clean-up, and refuses the scoped status, connect, execute and disconnect calls.
class GrantRegistryFakeProvider final : public TovikBridgeBrowserSessionBootstrapProviding {
public:
    // The arguments of one call packed into a single value, because a requirement records one
    // `Argument` per call. They are copies, so a test can read them after the caller's references
    // are gone. The two structs below serve the same purpose.
    struct StatusCall {
        platform::UUID sessionID;
        std::optional<std::string> channel;
    };
    struct ConnectCall {
        platform::UUID sessionID;
        std::optional<std::string> channel;
        std::optional<std::string> browserURL;
    };
    struct ExecuteCall {
        platform::UUID sessionID;
        TovikBridgeBrowserExecuteRequest request;
        TovikBridgeBrowserConnectionReceipt expectedConnectionReceipt;
    };

    template <typename T, typename Argument> using Requirement = GrantRegistryFakeRequirement<T, Argument>;

    // Also covers a provider that is used without the rig; gates that the rig's teardown settled
    // stay as they are.
    ~GrantRegistryFakeProvider() override { releaseAll(); }

    bool supportsBrowserSessionBootstrap() const override { return supports.load(); }
    // The monostate result carries nothing and is dropped: returning stands for success, and a
    // scripted error or a release with an error leaves as an exception.
    void bootstrapBrowserSession(const TovikBridgeBrowserSessionBootstrapContext& context) override {
        bootstrap.call(context);
    }
    platform::UUID
    authorizeBrowserConnectionHandoff(const TovikBridgeBrowserConnectionReceipt& receipt) override {
        return authorize.call(receipt);
    }
    void discardBrowserConnectionHandoffAuthorization(const platform::UUID& authorizationID) override {
        try {
            // The call is recorded before it can fail, so `discard.callCount()` includes discards
            // whose error is swallowed below.
            discard.call(authorizationID);
        } catch (...) {
            // Discarding reports nothing, unless the test lets a failed discard throw, as a
            // provider may.
            if (discardRethrows.load())
                throw;
        }
    }
    TovikBridgeBrowserStatus browserSessionStatus(const platform::UUID& sessionID,
                                                  const std::optional<std::string>& channel) override {
        return status.call({sessionID, channel});
    }
    DesktopActionResult<TovikBridgeBrowserStatus>
    browserSessionConnect(const platform::UUID& sessionID, const std::optional<std::string>& channel,
                          const std::optional<std::string>& browserURL) override {
        return connect.call({sessionID, channel, browserURL});
    }
    TovikBridgeBrowserExecutionResult
    browserSessionExecute(const platform::UUID& sessionID, const TovikBridgeBrowserExecuteRequest& request,
                          const TovikBridgeBrowserConnectionReceipt& expectedConnectionReceipt) override {
        return execute.call({sessionID, request, expectedConnectionReceipt});
    }
    void disconnectBrowserSession(const platform::UUID& sessionID) override { disconnect.call(sessionID); }
    // A cancelled or failed call answers false, as the provider's clean-up never throws.
    bool cleanUpBrowserSession(const platform::UUID& sessionID) override {
        try {
            // Calls ended by `releaseAll` fail with an exception and so become false as well: a
            // clean-up still waiting at teardown counts as unconfirmed.
            return cleanUp.call(sessionID);
        } catch (...) {
            return false;
        }
    }

    // Has to name every requirement of this class. One left out could keep a thread waiting after
    // its test, so a new requirement needs a line here.
    void releaseAll() {
        bootstrap.releaseAll();
        authorize.releaseAll();
        discard.releaseAll();
        status.releaseAll();
        connect.releaseAll();
        execute.releaseAll();
        disconnect.releaseAll();
        cleanUp.releaseAll();
    }

    // The error of the calls that refuse by default. It has the bridge's own envelope type, so
    // code under test meets it as a provider's refusal.
    static std::exception_ptr unscripted() {
        return std::make_exception_ptr(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                                                "The fake provider has no answer"));
    }

    // Atomic, as is the flag below, because a test may change it while a registry task reads it on
    // another thread.
    std::atomic<bool> supports{true};
    std::atomic<bool> discardRethrows{false};
    Requirement<std::monostate, TovikBridgeBrowserSessionBootstrapContext> bootstrap{
        Requirement<std::monostate, TovikBridgeBrowserSessionBootstrapContext>::Behaviour::answer({})};
    // Uses a maker because a fixed answer would give every grant the same UUID. The registry keeps
    // attached authorisations in a set, where equal ids would collapse into one.
    Requirement<platform::UUID, TovikBridgeBrowserConnectionReceipt> authorize{
        Requirement<platform::UUID, TovikBridgeBrowserConnectionReceipt>::Behaviour::answerWith(
            [] { return platform::UUID::random(); })};
    Requirement<std::monostate, platform::UUID> discard{
        Requirement<std::monostate, platform::UUID>::Behaviour::answer({})};
    Requirement<TovikBridgeBrowserStatus, StatusCall> status{
        Requirement<TovikBridgeBrowserStatus, StatusCall>::Behaviour::fail(unscripted())};
    Requirement<DesktopActionResult<TovikBridgeBrowserStatus>, ConnectCall> connect{
        Requirement<DesktopActionResult<TovikBridgeBrowserStatus>, ConnectCall>::Behaviour::fail(
            unscripted())};
    Requirement<TovikBridgeBrowserExecutionResult, ExecuteCall> execute{
        Requirement<TovikBridgeBrowserExecutionResult, ExecuteCall>::Behaviour::fail(unscripted())};
    Requirement<std::monostate, platform::UUID> disconnect{
        Requirement<std::monostate, platform::UUID>::Behaviour::fail(unscripted())};
    // Script `answer(false)` for a clean-up that is not confirmed, or `stall()` to keep it open
    // while the test fires the time-out's sleep.
    Requirement<bool, platform::UUID> cleanUp{Requirement<bool, platform::UUID>::Behaviour::answer(true)};
};

// A Unix-millisecond clock that stands still until the test moves it. Held by a shared pointer,
// which the registry's clock function keeps.
class GrantRegistryManualClock : public std::enable_shared_from_this<GrantRegistryManualClock> {
public:
    explicit GrantRegistryManualClock(std::int64_t start = 1'700'000'000'000) : now_(start) {}
    std::int64_t now() const { return now_.load(); }
    // Takes earlier values too, so a test can also move time backwards.
    void set(std::int64_t value) { now_.store(value); }
    // From the default start, `advance(60000)` gives 1'700'000'060'000, which is one default
    // lifetime of the rig's options later. Moving the clock wakes no sleep; that takes `fire` on
    // the sleeper.
    void advance(std::int64_t milliseconds) { now_.fetch_add(milliseconds); }
    TovikBridgeBrowserHandoffGrantRegistry::Clock function() const {
        return [this] { return now(); };
    }

private:
    // Atomic because the test moves the clock while registry code may be reading it on another
    // thread.
    std::atomic<std::int64_t> now_;
};

// The sleeper of the registry's time limits, woken only by the test: `fire` ends a sleep as if its
// time had passed; a sleeping task that is cancelled meanwhile throws CancellationError. Held by a
// shared pointer, which the sleeper function keeps.
class GrantRegistryScriptedSleeper : public std::enable_shared_from_this<GrantRegistryScriptedSleeper> {
public:
    ~GrantRegistryScriptedSleeper() { abandonAll(); }

    TovikBridgeBrowserHandoffGrantRegistry::Sleeper function() {
        // The closure shares ownership, so the sleeper lives as long as any copy of the function.
        // `shared_from_this` throws std::bad_weak_ptr if no shared pointer owns the sleeper.
        return [self = shared_from_this()](std::chrono::milliseconds duration) { self->sleep(duration); };
    }

    void sleep(std::chrono::milliseconds duration) {
        // Carries true for a sleep that elapsed and false for one that was cancelled or abandoned.
        auto wake = platform::OneShot<bool>::make();
        std::vector<std::shared_ptr<platform::OneShot<bool>>> arrived;
        {
            std::lock_guard guard(lock_);
            // Settled before the wait starts, so the wait below finds its result and ends at once.
            if (elapsing_)
                wake->deliverIfFirst(true);
            // Recorded for `durations` alone; how long this call blocks does not depend on the
            // value. Entries are never removed, so an index keeps naming the same sleep.
            sleeps_.push_back({duration, wake});
            std::erase_if(watchers_, [&](const Watcher& watcher) {
                if (watcher.count > sleeps_.size())
                    return false;
                arrived.push_back(watcher.arrived);
                return true;
            });
        }
        // Has to come before the wait below: a test that fires this sleep only after
        // `waitForSleeps` would otherwise never get to fire it.
        for (const auto& watcher : arrived)
            watcher->deliver(true);
        try {
            wake->waitForDelivery(platform::Deadline::never());
        } catch (const platform::CancellationError&) {
            // Closes the sleep, so that a later `fire` with this index gives false instead of
            // claiming to have woken it.
            wake->deliverIfFirst(false);
            throw;
        }
        // A false comes from `abandonAll`. Throwing here makes teardown look like a cancellation,
        // so the registry does not take an abandoned sleep for a time limit that has passed.
        if (!wake->wait())
            throw platform::CancellationError();
    }

    // Waits (a suspension point) until at least `count` sleeps have begun.
    void waitForSleeps(std::size_t count) {
        auto arrived = platform::OneShot<bool>::make();
        {
            // Checks and registers under the lock that `sleep` records under, so a sleep beginning
            // right now is either counted or finds the watcher.
            std::lock_guard guard(lock_);
            if (sleeps_.size() >= count)
                return;
            watchers_.push_back({count, arrived});
        }
        arrived->wait();
    }
    std::size_t sleepCount() const {
        std::lock_guard guard(lock_);
        return sleeps_.size();
    }
    // The requested lengths in the order the sleeps began, ended ones included.
    std::vector<std::chrono::milliseconds> durations() const {
        std::lock_guard guard(lock_);
        std::vector<std::chrono::milliseconds> result;
        for (const auto& sleep : sleeps_)
            result.push_back(sleep.duration);
        return result;
    }
    // Every sleep begun from now on ends at once as elapsed, and is recorded all the same: for
    // counting the time-outs a wait takes without firing each of them.
    void elapseLaterSleeps() {
        std::lock_guard guard(lock_);
        // Nothing in this class resets it. If two sleeps are in progress, a third one ends at once
        // and `sleepCount` gives 3, while sleeps 0 and 1 still need `fire`.
        elapsing_ = true;
    }
    // Ends the `index`-th sleep (from 0) as elapsed; true when it was still sleeping.
    bool fire(std::size_t index) {
        std::shared_ptr<platform::OneShot<bool>> wake;
        {
            std::lock_guard guard(lock_);
            // A sleep that has not begun cannot be fired ahead of time; await it with
            // `waitForSleeps(index + 1)` first.
            if (index >= sleeps_.size())
                return false;
            wake = sleeps_[index].wake;
        }
        return wake->deliverIfFirst(true);
    }
    // Whether the `index`-th sleep ended other than by `fire` (its task was cancelled).
    bool ended(std::size_t index) const {
        std::lock_guard guard(lock_);
        return index < sleeps_.size() && sleeps_[index].wake->isDelivered();
    }
    void abandonAll() {
        std::vector<std::shared_ptr<platform::OneShot<bool>>> wakes;
        {
            std::lock_guard guard(lock_);
            // Only the wakes are gathered under the lock; they are settled after it is released,
            // and a sleep that already ended keeps its result.
            for (const auto& sleep : sleeps_)
                wakes.push_back(sleep.wake);
        }
        for (const auto& wake : wakes)
            wake->deliverIfFirst(false);
    }

private:
    struct Sleep {
        std::chrono::milliseconds duration;
        std::shared_ptr<platform::OneShot<bool>> wake;
    };
    struct Watcher {
        std::size_t count;
        std::shared_ptr<platform::OneShot<bool>> arrived;
    };
    mutable std::mutex lock_;
    std::vector<Sleep> sleeps_;
    std::vector<Watcher> watchers_;
    bool elapsing_ = false;
};

// The process probes: per process id a start identity (or unreadable) and a presence (or unknown).
// An unlisted process id is gone with no readable start identity. Held by a shared pointer.
class GrantRegistryProcessProbes : public std::enable_shared_from_this<GrantRegistryProcessProbes> {
public:
    void set(std::int32_t pid, std::optional<std::uint64_t> startIdentity, std::optional<bool> presence) {
        std::lock_guard guard(lock_);
        // Replaces both values of a listed process, so a test can let it exit, or give its id a
        // different start identity as if another process had taken it over.
        processes_[pid] = {startIdentity, presence};
    }
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) const {
        std::lock_guard guard(lock_);
        const auto found = processes_.find(pid);
        // Empty both for an unlisted process and for one listed as unreadable; `presence` is what
        // tells these two apart.
        return found == processes_.end() ? std::nullopt : found->second.startIdentity;
    }
    std::optional<bool> presence(std::int32_t pid) const {
        std::lock_guard guard(lock_);
        const auto found = processes_.find(pid);
        // An optional holding false means gone, while an empty one means unknown. Unlisted ids get
        // the former, so a test has to list a process to make its presence unknown.
        return found == processes_.end() ? std::optional<bool>(false) : found->second.presence;
    }
    TovikBridgeBrowserHandoffGrantRegistry::ProcessStartIdentityReader startIdentityReader() const {
        // The closure shares ownership of the probes, which therefore live as long as the
        // registry's reader; this needs a shared pointer as owner, like the sleeper's function.
        return [self = shared_from_this()](std::int32_t pid) { return self->startIdentity(pid); };
    }
    TovikBridgeBrowserHandoffGrantRegistry::ProcessPresenceReader presenceReader() const {
        return [self = shared_from_this()](std::int32_t pid) { return self->presence(pid); };
    }

private:
    struct Process {
        std::optional<std::uint64_t> startIdentity;
        std::optional<bool> presence;
    };
    mutable std::mutex lock_;
    std::map<std::int32_t, Process> processes_;
};

// Reads and arranges the registry's private state, always inside the main domain, and reaches the
// private steps other aspects call.
class TovikBridgeBrowserHandoffGrantRegistryTesting {
public:
    using Registry = TovikBridgeBrowserHandoffGrantRegistry;
    using Grant = Registry::Grant;
    using State = Registry::State;
    using Claim = Registry::Claim;
    using CleanupAttemptOutcome = Registry::CleanupAttemptOutcome;
    using CleanupGeneration = Registry::CleanupGeneration;
    using PendingCleanupAttempt = Registry::PendingCleanupAttempt;

    // The plain `auto` return type drops references, so the readers below hand out copies. A test
    // thus holds a snapshot and no reference into state that registry tasks may change.
    template <typename F> static auto inMain(F&& work) {
        return platform::MainActor::run(std::forward<F>(work));
    }

    static std::optional<Grant> grant(const Registry& registry, const platform::UUID& id) {
        // The return type is spelled out because the two returns, std::nullopt and a grant, would
        // not deduce to one type. Other lookups below do this for the same reason.
        return inMain([&]() -> std::optional<Grant> {
            const auto found = registry.grants_.find(id);
            if (found == registry.grants_.end())
                return std::nullopt;
            return found->second;
        });
    }
    static std::size_t grantCount(const Registry& registry) {
        return inMain([&] { return registry.grants_.size(); });
    }
    // Writes the grant alone and replaces one with the same id. The session index and the set of
    // attached authorisations are left untouched, so a test that needs them to match sets them
    // with `putSessionGrantID` and `putHandoffAuthorizationID`.
    static void putGrant(Registry& registry, const platform::UUID& id, Grant grant) {
        inMain([&] { registry.grants_.insert_or_assign(id, std::move(grant)); });
    }
    // A session whose bootstrap succeeded, as the bootstrap leaves it.
    static void putSucceededSession(Registry& registry, const platform::UUID& grantID, const Claim& claim,
                                    const TovikBridgeBrowserSessionBootstrapResponse& response) {
        inMain([&] {
            // Filled by position, so the values must follow the order of `Grant`'s fields: expiry
            // 0, no bundle digest, no connection receipt, the target digest, no authorisation,
            // then the state. The authorisation is empty because a session has consumed its own.
            Grant grant{claim.caller,
                        0,
                        std::nullopt,
                        std::nullopt,
                        response.targetReceiptSHA256,
                        std::nullopt,
                        State::succeeded(claim, response)};
            registry.grants_.insert_or_assign(grantID, std::move(grant));
            // The registry finds a session's grant through this index, so a grant without the
            // entry could not be reached by its session id. Both writes share one stay in the main
            // domain, so no registry task sees the first without the second.
            registry.sessionGrantIDs_[response.sessionID] = grantID;
        });
    }
    static std::optional<platform::UUID> sessionGrantID(const Registry& registry,
                                                        const platform::UUID& sessionID) {
        return inMain([&]() -> std::optional<platform::UUID> {
            const auto found = registry.sessionGrantIDs_.find(sessionID);
            if (found == registry.sessionGrantIDs_.end())
                return std::nullopt;
            return found->second;
        });
    }
    // Writes the index without looking at the grants, so a test can also point a session at a
    // grant id that does not exist.
    static void putSessionGrantID(Registry& registry, const platform::UUID& sessionID,
                                  const platform::UUID& grantID) {
        inMain([&] { registry.sessionGrantIDs_.insert_or_assign(sessionID, grantID); });
    }
    static std::map<platform::UUID, Registry::EndedSession> endedSessions(const Registry& registry) {
        return inMain([&] { return registry.endedSessions_; });
    }
    static std::map<platform::UUID, Registry::EndedClaim> endedClaims(const Registry& registry) {
        return inMain([&] { return registry.endedClaims_; });
    }
    static void putEndedSession(Registry& registry, const platform::UUID& sessionID,
                                Registry::EndedSession ended) {
        inMain([&] { registry.endedSessions_.insert_or_assign(sessionID, std::move(ended)); });
    }
    static void putEndedClaim(Registry& registry, const platform::UUID& claimID, Registry::EndedClaim ended) {
        inMain([&] { registry.endedClaims_.insert_or_assign(claimID, std::move(ended)); });
    }
    static std::set<platform::UUID> handoffAuthorizationIDs(const Registry& registry) {
        return inMain([&] { return registry.handoffAuthorizationIDs_; });
    }
    static void putHandoffAuthorizationID(Registry& registry, const platform::UUID& id) {
        inMain([&] { registry.handoffAuthorizationIDs_.insert(id); });
    }
    static std::set<platform::UUID> settlingBootstrapSessionIDs(const Registry& registry) {
        return inMain([&] { return registry.settlingBootstrapSessionIDs_; });
    }
    static void putSettlingBootstrapSessionID(Registry& registry, const platform::UUID& id) {
        inMain([&] { registry.settlingBootstrapSessionIDs_.insert(id); });
    }
    static std::set<platform::UUID> pendingCleanupSessionIDs(const Registry& registry) {
        return inMain([&] { return registry.pendingCleanupSessionIDs_; });
    }
    static void putPendingCleanupSessionID(Registry& registry, const platform::UUID& id) {
        inMain([&] { registry.pendingCleanupSessionIDs_.insert(id); });
    }
    static std::optional<platform::UUID> activePendingCleanupAttemptID(const Registry& registry,
                                                                       const platform::UUID& sessionID) {
        return inMain([&]() -> std::optional<platform::UUID> {
            const auto found = registry.activePendingCleanupAttempts_.find(sessionID);
            if (found == registry.activePendingCleanupAttempts_.end())
                return std::nullopt;
            return found->second.attemptID;
        });
    }
    static std::size_t activeProviderCleanupCallCount(const Registry& registry,
                                                      const platform::UUID& sessionID) {
        return inMain([&]() -> std::size_t {
            // Gives 0 both for a missing entry and for an empty set; `hasProviderCleanupCallEntry`
            // tells whether an entry is left behind.
            const auto found = registry.activeProviderCleanupCallIDs_.find(sessionID);
            return found == registry.activeProviderCleanupCallIDs_.end() ? 0 : found->second.size();
        });
    }
    static bool hasProviderCleanupCallEntry(const Registry& registry, const platform::UUID& sessionID) {
        return inMain([&] { return registry.activeProviderCleanupCallIDs_.contains(sessionID); });
    }
    static std::optional<CleanupGeneration> latestCleanupGeneration(const Registry& registry,
                                                                    const platform::UUID& sessionID) {
        return inMain([&]() -> std::optional<CleanupGeneration> {
            const auto found = registry.latestCleanupGenerations_.find(sessionID);
            if (found == registry.latestCleanupGenerations_.end())
                return std::nullopt;
            return found->second;
        });
    }
    static std::optional<std::set<platform::UUID>> activeOperationTokens(const Registry& registry,
                                                                         const platform::UUID& sessionID) {
        // Keeps a missing entry apart from an empty set of tokens, so a test can check that the
        // entry itself was removed.
        return inMain([&]() -> std::optional<std::set<platform::UUID>> {
            const auto found = registry.activeOperationTokens_.find(sessionID);
            if (found == registry.activeOperationTokens_.end())
                return std::nullopt;
            return found->second;
        });
    }
    // The number of drain waiters registered for the session; nothing when it has no entry.
    static std::optional<std::size_t> drainWaiterCount(const Registry& registry,
                                                       const platform::UUID& sessionID) {
        return inMain([&]() -> std::optional<std::size_t> {
            const auto found = registry.operationDrainWaiters_.find(sessionID);
            if (found == registry.operationDrainWaiters_.end())
                return std::nullopt;
            return found->second.size();
        });
    }

    // The private steps.
    static bool waitForSessionOperationsToDrain(Registry& registry, const platform::UUID& sessionID) {
        // Not wrapped in `inMain`, unlike the clean-up steps below: the registry's waiting
        // operations enter the main domain themselves and release it while they wait.
        return registry.waitForSessionOperationsToDrain(sessionID);
    }
    static std::optional<TovikBridgeBrowserStatus> browserStatus(const TovikBridgeResponse& response) {
        // Static and without registry state, so it needs no main domain; the same goes for
        // `clampedExpiry`.
        return Registry::browserStatus(response);
    }
    static std::optional<PendingCleanupAttempt>
    startPendingCleanup(Registry& registry, const platform::UUID& sessionID,
                        const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider) {
        return inMain([&] { return registry.startPendingCleanup(sessionID, provider); });
    }
    static void
    retryPendingCleanup(Registry& registry, const platform::UUID& sessionID,
                        const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider) {
        inMain([&] { registry.retryPendingCleanup(sessionID, provider); });
    }
    static void trimEndedTombstones(Registry& registry) {
        inMain([&] { registry.trimEndedTombstones(); });
    }
    static std::int64_t clampedExpiry(std::int64_t start, std::int64_t milliseconds) {
        // By its declaration the sum stops at the largest value: a start 10 below the std::int64_t
        // maximum plus 100 milliseconds gives that maximum.
        return Registry::clampedExpiry(start, milliseconds);
    }

    // Waits until `holds` answers true in the main domain: for what the registry's own tasks
    // settle after the event the test caused. Each look leaves the domain to the tasks in between.
    template <typename Predicate> static void waitUntil(Predicate holds) {
        // There is no time limit, so a condition that never comes true hangs the test. `holds`
        // runs many times and occupies the main domain on each look, so it should be a quick check
        // that does not wait.
        while (!platform::MainActor::run(holds))
            std::this_thread::yield();
    }
};

// Runs `work` and checks that it throws exactly the registry refusal given: code, context (none
// for the context-free ones), message, and nothing else set.
template <typename F>
void expectGrantRegistryRefusal(F&& work, TovikBridgeErrorCode code, std::optional<std::string_view> context,
                                std::string_view message) {
    try {
        std::forward<F>(work)();
        // Records a failure without throwing, so the test goes on. An exception of another type is
        // not caught below and leaves this function.
        ADD_FAILURE() << "no refusal; expected \"" << message << "\"";
    } catch (const TovikBridgeErrorEnvelope& error) {
        EXPECT_EQ(error.errorCode(), code) << message;
        // An empty `context` demands that the error has none; it does not mean that any context is
        // accepted.
        EXPECT_EQ(error.context(), context ? std::optional<std::string>(std::string(*context)) : std::nullopt)
            << message;
        EXPECT_EQ(error.message(), message);
        EXPECT_FALSE(error.operationMayHaveCompleted()) << message;
        EXPECT_FALSE(error.details()) << message;
        EXPECT_FALSE(error.kind()) << message;
        EXPECT_FALSE(error.actionOutcome()) << message;
    }
}

// A registry with every surrounding double, as the tests build it, and the callers and sessions
// they need. Teardown releases every stalled provider call and sleep.
struct GrantRegistryTestRig {
    using Registry = TovikBridgeBrowserHandoffGrantRegistry;
    using Testing = TovikBridgeBrowserHandoffGrantRegistryTesting;

    // The defaults of the registry under test. Capacity and lifetime must be at least 1, since the
    // registry's constructor stops the process otherwise.
    struct Options {
        std::int64_t capacity = 128;
        std::int64_t lifetimeMilliseconds = 60000;
        std::int64_t cleanupAttemptTimeoutMilliseconds = 5000;
        bool withProvider = true;
    };

    // The identifiers that `addSession` planted, kept together so that a test can end the session,
    // look up its grant or compare its claim.
    struct Session {
        platform::UUID grantID;
        Registry::Claim claim;
        TovikBridgeBrowserSessionBootstrapResponse response;
        const platform::UUID& sessionID() const { return response.sessionID; }
    };

    static constexpr std::uint32_t kHostUser = 501;
    static constexpr std::string_view kReleaseTeam = "TEAMAAAAAA";

    GrantRegistryTestRig() : GrantRegistryTestRig(Options{}) {}
    // The registry takes its doubles from members that are declared, and so initialised, before
    // it; moving `registry` above them would pass uninitialised pointers. Without a provider the
    // registry gets null, while the rig's own `provider` still exists and simply receives no
    // calls.
    explicit GrantRegistryTestRig(Options options)
        : trust{{std::string(kReleaseTeam)}, kHostUser},
          registry(std::make_shared<Registry>(
              options.capacity, options.lifetimeMilliseconds, options.cleanupAttemptTimeoutMilliseconds,
              clock->function(), options.withProvider ? provider : nullptr, probes->startIdentityReader(),
              probes->presenceReader(), sleeper->function(), trust)) {}
    // Copies would share the doubles, and the first one destroyed would release the other's
    // stalled calls and sleeps.
    GrantRegistryTestRig(const GrantRegistryTestRig&) = delete;
    GrantRegistryTestRig& operator=(const GrantRegistryTestRig&) = delete;
    // Runs before any member is destroyed, so the doubles still exist while their waiting calls
    // are told to end.
    ~GrantRegistryTestRig() {
        provider->releaseAll();
        sleeper->abandonAll();
    }

    // A release-signed command-line caller of the host's user, its process live unless told.
    TovikBridgeBrowserSessionCaller caller(std::int32_t pid, bool live = true) const {
        // Derived from the process id, so repeated calls for one id agree: 42 gives 1'000'042 each
        // time. The caller's leading UUID is random, so two such callers share a process but are
        // not equal.
        const std::uint64_t start = 1'000'000 + static_cast<std::uint64_t>(pid);
        // With `live` false the probes are left alone: an id that was never listed then reads as
        // gone, with no start identity.
        if (live)
            probes->set(pid, start, true);
        // User and team are the same constants that `trust` is built from, so a caller made here
        // matches the trust the registry judges by. A test that needs a stranger changes a field
        // of the result.
        return TovikBridgeBrowserSessionCaller{platform::UUID::random(),
                                               TovikBridgeOperationProcessIdentity{pid, start, "c0de"},
                                               1,
                                               kHostUser,
                                               std::string(TovikBridgeConstants::cliBundleIdentifier),
                                               std::string(kReleaseTeam)};
    }

    // A session whose bootstrap succeeded for `owner`.
    Session addSession(const TovikBridgeBrowserSessionCaller& owner) const {
        const platform::UUID grantID = platform::UUID::random();
        Registry::Claim claim{platform::UUID::random(), owner, platform::UUID::random()};
        // Session and claim ids repeat those of the claim, so the records agree whichever one is
        // looked up. The 64 equal characters have the length and alphabet of a hexadecimal
        // SHA-256, and every session added here shares them.
        TovikBridgeBrowserSessionBootstrapResponse response{claim.sessionID, claim.claimID,
                                                            std::string(64, 'a')};
        // Plants the finished state directly, so the provider records no authorisation or
        // bootstrap call for this session.
        Testing::putSucceededSession(*registry, grantID, claim, response);
        return Session{grantID, claim, response};
    }

    // This and the other doubles must stay declared above `registry`, whose construction uses
    // them. Members are destroyed in reverse, so the rig gives up its hold on the registry first.
    std::shared_ptr<GrantRegistryManualClock> clock = std::make_shared<GrantRegistryManualClock>();
    std::shared_ptr<GrantRegistryScriptedSleeper> sleeper = std::make_shared<GrantRegistryScriptedSleeper>();
    std::shared_ptr<GrantRegistryProcessProbes> probes = std::make_shared<GrantRegistryProcessProbes>();
    std::shared_ptr<GrantRegistryFakeProvider> provider = std::make_shared<GrantRegistryFakeProvider>();
    TovikBridgeBrowserHandoffCallerTrust trust;
    std::shared_ptr<Registry> registry;
};

} // namespace tovik::bridge
