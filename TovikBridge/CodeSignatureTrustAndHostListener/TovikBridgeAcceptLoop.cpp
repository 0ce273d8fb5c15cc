// Every answer the host writes to a connection before it has read the request whole, and how the
// connection is let go after it. A socket closed with input unread is reset by the kernel, and a
// client that wrote its whole request first then reads a reset behind the answer, or in place of
// it; so each of these shuts the connection down and drops what the peer had queued
// (`TovikBridgeHost::endUnreadRequest`) before the close. None of that waits for the peer, so
// none of them holds a thread, a place or a descriptor past its call.
//   On the loop's thread:
//   - the peer's executable lies on a file system that left a check unanswered: busy;
//   - no thread for its vetting: busy;
//   - no descriptor to accept it with: accepted with the descriptor kept in reserve for it, and
//     told that the host has no descriptor left.
//   On the watch's task:
//   - its vetting is past its deadline: busy; the descriptor stays open until the vetting's worker
//     claims it, but nothing can join what is queued once the connection is shut down.
//   On the vetting's worker:
//   - every place among the checks that hash an executable whose hash is not kept is taken: busy;
//   - the peer cannot be identified, or no rule admits it (unsigned, another team, another user,
//     gone, replaced): unauthorized, unless the host has no descriptor to spare, which may be why
//     (its executable could not be opened): then told that the host has no descriptor left;
//   - no connection place: busy;
//   - its socket cannot be configured, or no descriptor for its liveness probe: busy, or that the
//     host has no descriptor left when it has none to spare.
//   In the admission (`TovikBridgeHost::handleClient`), on the connection's worker, which first
//   drains what the peer still sends within the bound of `discardUnreadRequest` while it holds its
//   place:
//   - the peer cannot be identified, or its cold check refuses it (where no vetting judged it):
//     unauthorized;
//   - no body-read permit within the request's time: busy;
//   - part of the request sent by another process than the judged peer, or with descriptors:
//     unauthorized.
// A request read whole (its judged peer gone since, a body that does not decode, a request not
// admitted) leaves nothing unread; a read that fails, and an admission that fails with no memory
// or no thread before the read, are answered by nothing, and what they left unread is dropped
// (`endUnreadRequest`) so the peer reads a clean end.

#include "Platform/Core/LoggedError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <vector>
#include <stop_token>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeHashingDeadline.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Linux/ReadableSource.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

namespace tovik::bridge::TovikBridgeAcceptLoop {

namespace {

// Closes a registered connection, forgets it and gives its place (`permit`) back.
void dropConnection(const PreparedConnection& prepared, const TovikBridgeClientContext& context,
                    TovikBridgeCapacityLimiter::Permit permit) noexcept {
    prepared.connection->close();
    context.connectionTracker->end(*prepared.connection);
    permit.giveBack();
}

// An answer written without waiting for the peer: what its socket takes at once.
void answerWithoutWaiting(std::int32_t fd, const platform::Bytes& answer) noexcept {
    std::size_t written = 0;
    while (written < answer.size()) {
        const ssize_t count = ::send(fd, answer.data() + written, answer.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// The answer to a connection let go before its request was read, written without waiting for
// the peer; then the connection is shut down and what the peer had sent is dropped, so that the
// close resets nothing under the answer: a peer that wrote its whole request first reads the
// answer and a clean end, one still writing fails its next write and reads the answer then.
// Nothing of it waits for the peer, so it holds no thread, place or descriptor past its call,
// on the loop's thread as on a vetting's.
void answerUnread(std::int32_t fd, const platform::Bytes& answer) noexcept {
    answerWithoutWaiting(fd, answer);
    (void)TovikBridgeHost::endUnreadRequest(fd);
}

// The answers the loop writes by itself, encoded once for the loop's life.
struct LoopAnswers {
    platform::Bytes unauthorized;
    platform::Bytes busy;
    platform::Bytes noDescriptor;

    // A peer refused while its judgement found no descriptor (on the vetting's own thread since
    // `shortagesAtStart`), or while the host has none to spare now, may have been refused for that
    // alone, its executable not opened to be judged: it is told so. A shortage another thread met
    // meanwhile touched nothing the judgement read, and the peer hears its verdict.
    const platform::Bytes& refusal(std::int32_t fd, std::uint64_t shortagesAtStart) const noexcept {
        return platform::fs::descriptorShortagesOnThisThread() != shortagesAtStart ||
                       TovikBridgeHost::hasNoDescriptorToSpare(fd)
                   ? noDescriptor
                   : unauthorized;
    }
    // The same for a connection let go for want of a descriptor of its own, or of another place.
    const platform::Bytes& turnedAway(std::int32_t fd) const noexcept {
        return TovikBridgeHost::hasNoDescriptorToSpare(fd) ? noDescriptor : busy;
    }
};

// A descriptor kept for the moment the host has none left: the kernel then holds a new
// connection in the backlog, where it cannot even be accepted, and its client would wait
// unanswered until it gave up. For one connection at a time the reserve is let go, the connection
// accepted, told that the host has no descriptor left and closed, and the reserve taken again.
class DescriptorReserve {
public:
    DescriptorReserve() : fd_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}

    // Answers the next connection `listenFD` holds with `answer`: false when no reserve could be
    // spent or no connection was taken with it.
    bool answerOne(std::int32_t listenFD, const platform::Bytes& answer) noexcept {
        if (!fd_) return false;
        fd_.reset();
        auto accepted = platform::linux_::acceptPendingConnection(listenFD);
        if (accepted.error == 0) answerUnread(accepted.descriptor.get(), answer);
        accepted.descriptor.reset();
        fd_ = platform::fs::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return accepted.error == 0;
    }

private:
    platform::fs::UniqueFd fd_;
};

// Failures of one connection, or of one look for connections: each is logged when it differs from
// the one before, and the same failure again costs a pause, so one that persists (no memory,
// no descriptor) neither spins the loop nor floods the log.
class FailurePacing {
public:
    explicit FailurePacing(const platform::DeadlineClock& clock) : clock_(clock) {}

    // Throws CancellationError when the host's stop ends the pause.
    void failed(const std::string& description) {
        if (description == last_) {
            clock_.sleepUntil(clock_.now() + repeatedFailurePause);
            return;
        }
        try {
            bridgeHostLogger().error("accept loop failure: {}", description);
            last_ = description;
        } catch (...) {
            // No memory to say it: the failure is paced as one not seen before.
        }
    }
    // The failure of the current exception.
    void failedWithCurrentException() {
        std::string description;
        try {
            description = platform::localizedDescriptionOf(std::current_exception());
        } catch (...) {
            // Not even the text could be had: one failure is as good as another.
        }
        failed(description);
    }
    void succeeded() { last_.clear(); }

private:
    const platform::DeadlineClock& clock_;
    std::string last_;
};

// Configures `fd` and makes its liveness probe; nothing when a descriptor cannot be had, `fd`
// then still open for an answer. Its failures are said through `log` (one each without it).
std::optional<PreparedConnection> prepareOpen(platform::fs::UniqueFd& fd, const TovikBridgeTurnedAwayLog* log) {
    try {
        TovikBridgeSocketIO::configureConnectedSocket(fd.get());
    } catch (const platform::Error& error) {
        TovikBridgeTurnedAwayLog::error(log, TovikBridgeTurnedAwayLog::Kind::unconfigurableSocket, [&] {
            return platform::log::format("failed to configure bridge client socket: {}", error.localizedDescription());
        });
        return std::nullopt;
    }
    platform::fs::UniqueFd probe(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!probe) {
        const platform::PosixError error(errno, "fcntl");
        TovikBridgeTurnedAwayLog::error(log, TovikBridgeTurnedAwayLog::Kind::noLivenessProbe, [&] {
            return platform::log::format("failed to create bridge liveness probe: {}", error.localizedDescription());
        });
        return std::nullopt;
    }
    // Both descriptors stay this frame's until the liveness that closes them exists.
    auto connection = std::make_shared<TovikBridgeConnectionLiveness>(fd.get(), probe.get());
    (void)probe.release();
    return PreparedConnection{fd.release(), std::move(connection)};
}

// One vetting, from the moment its worker begins to judge until the judgement or the deadline,
// whichever comes first, claims it. Guarded by its watch's lock.
struct PeerVetting {
    enum class State { judging, judged, abandoned };
    State state = State::judging;
    platform::DeadlineClock::Instant deadline;
    // The connection: answered and shut down by the watch when it abandons the vetting, closed by
    // the vetting's worker alone, after its claim, so never while the watch writes to it.
    std::int32_t fd = -1;
    std::optional<std::uint64_t> device;
    // Among the devices with a read outstanding.
    bool deviceRemembered = false;
    // The vetting's place while it holds it, taken out by whichever of its worker and its watch
    // gives it back: the worker once it has judged, the watch at its abandonment or, at the bound
    // of abandoned vettings, once an abandoned read returns and makes room. Among the abandoned
    // vettings counted against their bound.
    TovikBridgeCapacityLimiter::Permit place;
    bool counted = false;
    // Holds one of the places of the vettings that hash an executable whose hash is not kept,
    // given back once, by whichever of its worker and its watch claims the vetting first.
    bool hashing = false;
};

// The deadlines of the vettings in flight, the vettings left in their reads past them, and the
// devices of those reads. Its watch is one task of the loop's, sleeping on the loop's clock
// until the earliest deadline; a vetting that begins while none is in flight wakes it.
class VettingWatch {
public:
    VettingWatch(const platform::Bytes& refusal, const std::chrono::seconds& deadline)
        : refusal_(refusal), deadline_(deadline) {}

    // A vetting beginning on the connection `fd`, judged by `deadline`, holding `place` from here
    // on (left to the caller when this throws).
    std::shared_ptr<PeerVetting> begin(std::int32_t fd, platform::DeadlineClock::Instant deadline,
                                       TovikBridgeCapacityLimiter::Permit&& place) {
        auto vetting = std::make_shared<PeerVetting>();
        vetting->fd = fd;
        vetting->deadline = deadline;
        vetting->place = std::move(place);
        std::shared_ptr<platform::OneShot<bool>> added;
        {
            const std::lock_guard guard(lock_);
            judging_.push_back(vetting);
            added = std::exchange(vettingAdded_, nullptr);
        }
        if (added) added->deliverIfFirst(true);
        return vetting;
    }

    // The device of the vetting's peer's executable, once told; remembered at once when the watch
    // already abandoned the vetting.
    void deviceOf(PeerVetting& vetting, std::optional<std::uint64_t> device) {
        const std::lock_guard guard(lock_);
        vetting.device = device;
        if (vetting.state == PeerVetting::State::abandoned) remember(vetting);
    }

    enum class Judging {
        // The vetting goes on to judge its peer.
        judges,
        // Its peer's hash is not kept and every place of a vetting that hashes is taken: it is
        // answered busy without a byte of the executable read.
        turnedAway,
        // Already abandoned past its deadline: nobody waits for what it would find.
        abandoned,
    };
    // Whether the vetting, its peer's first look passed, goes on to the judgement, which hashes
    // its peer's executable whole unless `hashKnown`.
    Judging beginJudging(PeerVetting& vetting, bool hashKnown) noexcept {
        const std::lock_guard guard(lock_);
        if (vetting.state != PeerVetting::State::judging) return Judging::abandoned;
        if (hashKnown) return Judging::judges;
        if (hashing_ >= maximumHashingVettings) return Judging::turnedAway;
        ++hashing_;
        vetting.hashing = true;
        return Judging::judges;
    }

    struct Ending {
        // Judged before its deadline: the worker goes on with its connection.
        bool inTime = false;
        // The vetting's place when it still held it, which its worker gives back.
        TovikBridgeCapacityLimiter::Permit place;
    };
    // The vetting's worker is done judging. A vetting abandoned meanwhile gives its device back
    // and, when it counted against the bound, makes room for the oldest vetting kept waiting at it.
    Ending end(PeerVetting& vetting) noexcept {
        TovikBridgeCapacityLimiter::Permit roomMade;
        Ending ending;
        {
            const std::lock_guard guard(lock_);
            ending.place = std::move(vetting.place);
            stopHashing(vetting);
            if (vetting.state == PeerVetting::State::judging) {
                vetting.state = PeerVetting::State::judged;
                ending.inTime = true;
                std::erase_if(judging_, [&](const auto& each) { return each.get() == &vetting; });
                return ending;
            }
            if (vetting.deviceRemembered) {
                const auto found = outstandingDevices_.find(*vetting.device);
                if (--found->second == 0) outstandingDevices_.erase(found);
            }
            if (vetting.counted) {
                --abandoned_;
                if (!keptAtBound_.empty()) {
                    PeerVetting& madeRoom = *keptAtBound_.front();
                    roomMade = std::move(madeRoom.place);
                    madeRoom.counted = true;
                    keptAtBound_.erase(keptAtBound_.begin());
                    ++abandoned_;
                }
            } else {
                std::erase_if(keptAtBound_, [&](const auto& each) { return each.get() == &vetting; });
            }
        }
        roomMade.giveBack();
        return ending;
    }

    // Whether any read left past its deadline is outstanding, and whether one is on `device`.
    bool anyDeviceOutstanding() const {
        const std::lock_guard guard(lock_);
        return !outstandingDevices_.empty();
    }
    bool isOutstanding(std::uint64_t device) const {
        const std::lock_guard guard(lock_);
        return outstandingDevices_.contains(device);
    }
    std::int64_t abandonedCount() const {
        const std::lock_guard guard(lock_);
        return abandoned_;
    }

    // Until cancelled: abandons every vetting whose deadline has come on `clock`.
    void watch(const platform::DeadlineClock& clock) {
        for (;;) {
            try {
                std::optional<platform::DeadlineClock::Instant> next;
                std::shared_ptr<platform::OneShot<bool>> added;
                {
                    const std::lock_guard guard(lock_);
                    for (const auto& vetting : judging_)
                        if (!next || vetting->deadline < *next) next = vetting->deadline;
                    if (!next) {
                        if (!vettingAdded_) vettingAdded_ = platform::OneShot<bool>::make();
                        added = vettingAdded_;
                    }
                }
                // A vetting that begins later has a later deadline than every one in flight.
                if (next) {
                    clock.sleepUntil(*next);
                } else {
                    (void)added->waitForDelivery(platform::Deadline::never());
                }
                abandonOverdue(clock.now());
            } catch (const platform::CancellationError&) {
                return;
            } catch (...) {
                // No memory to wait with: the deadlines are looked at again after a pause.
                try {
                    clock.sleepUntil(clock.now() + repeatedFailurePause);
                } catch (const platform::CancellationError&) {
                    return;
                } catch (...) {
                }
            }
        }
    }

private:
    // With no memory to remember it, the device's later peers are vetted, and each abandoned in
    // its turn.
    void remember(PeerVetting& vetting) noexcept {
        if (!vetting.device || vetting.deviceRemembered) return;
        try {
            ++outstandingDevices_[*vetting.device];
            vetting.deviceRemembered = true;
        } catch (...) {
        }
    }

    // Gives the vetting's place among those that hash back, once: at its end, or at its
    // abandonment, after which a hash left reading is held by the abandoned vettings' bound.
    void stopHashing(PeerVetting& vetting) noexcept {
        if (!vetting.hashing) return;
        vetting.hashing = false;
        --hashing_;
    }

    void abandonOverdue(platform::DeadlineClock::Instant now) {
        // The places of the vettings abandoned within the bound, given back once the lock is.
        std::vector<TovikBridgeCapacityLimiter::Permit> placesFreed;
        std::int64_t abandonedNow = 0;
        std::int64_t keptNow = 0;
        {
            const std::lock_guard guard(lock_);
            // Room is made first, so that nothing thrown below leaves a vetting half abandoned.
            keptAtBound_.reserve(keptAtBound_.size() + judging_.size());
            placesFreed.reserve(judging_.size());
            for (auto each = judging_.begin(); each != judging_.end();) {
                PeerVetting& vetting = **each;
                if (vetting.deadline > now) {
                    ++each;
                    continue;
                }
                remember(vetting);
                stopHashing(vetting);
                vetting.state = PeerVetting::State::abandoned;
                // Shut down with it: the peer reads its end of file now, while the descriptor
                // stays open until the worker claims the vetting.
                answerUnread(vetting.fd, refusal_);
                if (abandoned_ < maximumAbandonedVettings) {
                    ++abandoned_;
                    vetting.counted = true;
                    placesFreed.push_back(std::move(vetting.place));
                } else {
                    keptAtBound_.push_back(*each);
                    ++keptNow;
                }
                ++abandonedNow;
                each = judging_.erase(each);
            }
        }
        placesFreed.clear();
        if (abandonedNow > 0) {
            bridgeHostLogger().error([abandonedNow, keptNow, seconds = deadline_.count()] {
                std::string text = platform::log::format("bridge client check abandoned: {} peer(s) not judged within {} s",
                                                         platform::log::Public{abandonedNow},
                                                         platform::log::Public{seconds});
                if (keptNow > 0)
                    text += platform::log::format(", {} keeping their places at the bound of abandoned checks",
                                                  platform::log::Public{keptNow});
                return text;
            });
        }
    }

    const platform::Bytes& refusal_;
    const std::chrono::seconds& deadline_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<PeerVetting>> judging_;
    // Past their deadline beyond the bound: answered and closed, still holding their places.
    std::vector<std::shared_ptr<PeerVetting>> keptAtBound_;
    std::map<std::uint64_t, std::int64_t> outstandingDevices_;
    std::int64_t abandoned_ = 0;
    // The vettings judging that hash an executable whose hash is not kept.
    std::int64_t hashing_ = 0;
    std::shared_ptr<platform::OneShot<bool>> vettingAdded_;
};

// What a vetting needs of the loop that started it, shared by the loop and its vettings for the
// loop's life.
struct VettingShared {
    TovikBridgeClientContext context;
    ClientHandler clientHandler;
    LoopAnswers answers;
    // Made before the watch, whose vettings may hold its places, and so ended after it.
    VettingPlaces places;
    // How long a vetting may take to judge (`vettingDeadline`, unless the caller said otherwise).
    std::chrono::seconds deadline = vettingDeadline;
    VettingWatch watch{answers.busy, deadline};
    std::shared_ptr<const platform::DeadlineClock> clock;
    PeerExecutableDevice executableDevice;
    // Asked to stop with the loop: a connection registered after the host's stop began is let go
    // instead of served past the stop's wait for its connections.
    std::stop_token loopStop;
    // The watch's task, started with the first vetting and ended with the loop; the loop's alone.
    std::optional<platform::Task<void>> watchTask;
};

// The device of the peer's executable, or nothing when it cannot be told, memory or no memory.
std::optional<std::uint64_t> deviceOfPeer(const VettingShared& shared, std::int32_t fd) noexcept {
    try {
        return shared.executableDevice(fd);
    } catch (...) {
        return std::nullopt;
    }
}

// The whole judgement of a peer that could be let in, its executable hashed: nothing when the peer
// cannot be identified or its cold check refuses it. A hash still reading at the vetting's deadline
// stops there and frees its worker, unless its read never returns at all.
std::optional<VettedPeer> judgedPeer(std::int32_t fd, const TovikBridgeClientContext& context,
                                      std::chrono::seconds deadline) {
    const auto hashedBy = platform::Deadline::afterSeconds(std::chrono::duration<double>(deadline).count());
    return platform::codesign::hashingDeadline().withValue(hashedBy, [&]() -> std::optional<VettedPeer> {
        std::optional<TovikBridgeLivePeerIdentity> liveIdentity;
        try {
            liveIdentity = context.authentication.liveIdentity(fd);
        } catch (const platform::Error&) {
            return std::nullopt;
        }
        const TovikBridgeOperationReceiptAuthority* authority = context.operationReceiptAuthority.get();
        VettedPeer vetted{*liveIdentity, authority && authority->hasProvisionalSession(*liveIdentity), std::nullopt};
        vetted.coldPeer = context.authentication.coldPeer(*liveIdentity, context.allowedTeamIDs);
        if (!vetted.coldPeer && !vetted.coldCheckDeferred) return std::nullopt;
        return vetted;
    });
}

// On the connection's worker: the peer vetted, then, when it could be let in and a place is
// free, the connection served. The vetting's own place is given back as soon as the vetting has
// judged, or found that its peer would need a hash beyond the bound of those at once (then
// answered busy); whatever fails closes this connection alone and gives back what it held.
// `watchAnswered` is set once the watch has answered the connection itself.
void vetAndServeUnlessFailed(platform::fs::UniqueFd& fd, TovikBridgeCapacityLimiter::Permit& vettingPlace,
                             VettingShared& shared, bool& watchAnswered) {
    const TovikBridgeClientContext& context = shared.context;
    const std::uint64_t shortagesAtStart = platform::fs::descriptorShortagesOnThisThread();
    std::optional<VettedPeer> judged;
    bool turnedAway = false;
    {
        // Given back with this scope, unless the watch took it from the vetting it abandoned.
        TovikBridgeCapacityLimiter::Permit place = std::move(vettingPlace);
        // A vetting that starts once the host's stop began reads nothing of its peer: the stop
        // does not wait for vettings, so what it tears down stays untouched.
        if (shared.loopStop.stop_requested()) return;
        const auto vetting = shared.watch.begin(
            fd.get(),
            platform::DeadlineClock::instantAfter(shared.clock->now(),
                                                  std::chrono::duration<double>(shared.deadline).count()),
            std::move(place));
        bool inTime = false;
        {
            // Ends the vetting's entry in the watch and gives its place among the vettings that hash
            // back; the watch gives both up itself at an abandonment.
            const platform::ScopeExit ended([&]() noexcept {
                auto ending = shared.watch.end(*vetting);
                inTime = ending.inTime;
                watchAnswered = !ending.inTime;
                place = std::move(ending.place);
            });
            // The checks say their refusals through the host's turned-away log.
            TovikBridgeTurnedAwayLog::within(context.turnedAwayLog, [&] {
                shared.watch.deviceOf(*vetting, deviceOfPeer(shared, fd.get()));
                if (context.authentication.admissible(fd.get(), context.allowedTeamIDs,
                                                      context.operationReceiptAuthority.get())) {
                    // Asked only of a peer that could be let in: the others cost no hash anyway.
                    const auto judging =
                        shared.watch.beginJudging(*vetting, context.authentication.knowsLiveHash(fd.get()));
                    if (judging == VettingWatch::Judging::judges) judged = judgedPeer(fd.get(), context, shared.deadline);
                    turnedAway = judging == VettingWatch::Judging::turnedAway;
                }
            });
        }
        // Abandoned past its deadline: the watch answered its peer busy and shut the connection down,
        // and what the late judgement says goes to no one.
        if (!inTime) return;
    }
    // Answered only once the vetting is claimed, so never while the watch writes to it.
    if (turnedAway) {
        TovikBridgeTurnedAwayLog::error(context.turnedAwayLog.get(), TovikBridgeTurnedAwayLog::Kind::hashingBound, [] {
            return platform::log::format(
                "bridge client turned away: {} checks already hash executables whose hashes are not kept",
                platform::log::Public{maximumHashingVettings});
        });
        answerUnread(fd.get(), shared.answers.busy);
        return;
    }
    // Judged before it takes a place: a crowd that nothing could admit takes none, and its
    // connections are not waited for.
    if (!judged) {
        answerUnread(fd.get(), shared.answers.refusal(fd.get(), shortagesAtStart));
        return;
    }
    // Given back on every way out until the connection is registered (a registration that fails
    // closes the connection under it), then by its drop.
    auto connectionPlace = context.acceptedConnectionLimiter->tryAcquirePermit();
    if (!connectionPlace) {
        answerUnread(fd.get(), shared.answers.busy);
        return;
    }
    auto prepared = prepareOpen(fd, context.turnedAwayLog.get());
    if (!prepared) {
        // No descriptor for its probe: this connection alone is let go.
        answerUnread(fd.get(), shared.answers.turnedAway(fd.get()));
        return;
    }
    try {
        context.connectionTracker->registerConnection(prepared->connection);
    } catch (...) {
        answerUnread(prepared->fd, shared.answers.busy);
        prepared->connection->close();
        throw;
    }
    // Registered, the connection is let go by `dropConnection` below, which closes, unregisters and
    // gives the place back: the handler is called inside a catch of everything. Registered first,
    // then asked: a stop that began before the registration is seen here, one that begins after
    // it finds the connection among those it disconnects and waits for.
    if (!shared.loopStop.stop_requested()) {
        bool handed = false;
        try {
            vettedPeer().withValue(std::move(judged), [&] {
                handed = true;
                shared.clientHandler(prepared->fd, prepared->connection);
            });
        } catch (...) {
            // The handler answers its own failures; one never begun (no memory to bind the peer)
            // is answered busy here. The connection is closed either way.
            if (!handed) answerUnread(prepared->fd, shared.answers.busy);
        }
    }
    dropConnection(*prepared, context, std::move(connectionPlace));
}

// Whatever throws before the connection is handed on (no memory at some step) leaves it answered
// busy, as a full host's is, unless the watch answered it when it abandoned the vetting: a client
// that sent its whole request reads an answer, never a reset.
void vetAndServe(platform::fs::UniqueFd fd, TovikBridgeCapacityLimiter::Permit vettingPlace, VettingShared& shared) {
    bool watchAnswered = false;
    try {
        vetAndServeUnlessFailed(fd, vettingPlace, shared, watchAnswered);
    } catch (...) {
        if (fd && !watchAnswered) answerUnread(fd.get(), shared.answers.busy);
        throw;
    }
}

// A failure on a connection's worker, said inside the logger's own guard: with no memory left
// it still ends nothing.
void logConnectionFailure() noexcept {
    const std::exception_ptr failure = std::current_exception();
    bridgeHostLogger().error([&failure] {
        return platform::log::format("bridge connection failure: {}", platform::loggedDescriptionOf(failure));
    });
}

// An accepted connection on its way to the worker of its vetting, with the vetting's place taken
// for it. The loop's shared state is held first, so that it outlives the place (a permit of its
// limiter); the connection is closed before the place is given back.
struct HandedConnection {
    std::shared_ptr<VettingShared> shared;
    TovikBridgeCapacityLimiter::Permit place;
    platform::fs::UniqueFd fd;
};

// One accepted connection handed, with the vetting's place taken for it, to a vetting of its own
// on one of the host's reused workers (like a detached task, never cancelled and seeing no
// task-local values, but starting no thread while a worker is idle), so a vetting that stalls
// holds up nobody else's. A connection whose vetting cannot be started is answered busy and
// closed, its vetting's place given back; the start's failure is then thrown.
void startVetting(platform::fs::UniqueFd fd, TovikBridgeCapacityLimiter::Permit vettingPlace,
                  const std::shared_ptr<VettingShared>& shared, const StartWork& startWork) {
    // Shared between this frame and the job, so that whichever of them ends last closes the
    // connection and gives its vetting's place back: the job once it has run (its vetting took the
    // place long before), or this frame when the job was never handed to a worker.
    const auto held =
        std::make_shared<HandedConnection>(HandedConnection{shared, std::move(vettingPlace), std::move(fd)});
    try {
        if (!shared->watchTask) {
            VettingWatch& watch = shared->watch;
            shared->watchTask = platform::Task<void>::detached([&watch, clock = shared->clock] { watch.watch(*clock); });
        }
        // The vetting reads the platform through the backends installed when its connection came,
        // as an application's lane does: a set swapped meanwhile (a test's, ending while a vetting
        // it left behind still judges) is not pulled from under it.
        startWork([held, backends = platform::installedBackends()] {
            const platform::PinnedBackends pinned(backends);
            try {
                vetAndServe(std::move(held->fd), std::move(held->place), *held->shared);
            } catch (...) {
                logConnectionFailure();
            }
        });
    } catch (...) {
        // Not handed to a worker: the connection is still this frame's.
        if (held->fd) answerUnread(held->fd.get(), shared->answers.busy);
        throw;
    }
}

enum class DrainOutcome { drained, ended, failed };

DrainOutcome drainConnections(std::int32_t listenFD, const std::shared_ptr<VettingShared>& shared,
                              const StartWork& startWork, FailurePacing& pacing, DescriptorReserve& reserve) {
    while (!platform::isCancelled()) {
        // Given back when this turn ends, unless handed to the vetting it starts.
        TovikBridgeCapacityLimiter::Permit place;
        try {
            place = shared->places.acquire();
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            // No memory to wait with: the connections wait in the backlog for the next look.
            pacing.failedWithCurrentException();
            return DrainOutcome::failed;
        }
        auto accepted = platform::linux_::acceptPendingConnection(listenFD);
        if (accepted.error == EINTR) continue;
        if (accepted.error == EAGAIN) {
            // A listening socket shut down (by whoever holds a descriptor of it) stays readable
            // with nothing to accept: looking again would spin for good.
            const auto looked = platform::fs::pollDescriptor(listenFD, POLLIN, 0);
            if (looked.ready > 0 && (looked.returnedEvents & POLLHUP) != 0) return DrainOutcome::ended;
            return DrainOutcome::drained;
        }
        if (accepted.error == EBADF || accepted.error == EINVAL) return DrainOutcome::ended;
        const TovikBridgeTurnedAwayLog* log = shared->context.turnedAwayLog.get();
        if ((accepted.error == EMFILE || accepted.error == ENFILE) &&
            reserve.answerOne(listenFD, shared->answers.noDescriptor)) {
            TovikBridgeTurnedAwayLog::error(log, TovikBridgeTurnedAwayLog::Kind::noDescriptor, [] {
                return std::string("bridge client turned away: the host has no file descriptor left");
            });
            continue;
        }
        if (accepted.error != 0) {
            // No descriptor for it (EMFILE) or the like: it waits in the backlog for the next look.
            TovikBridgeTurnedAwayLog::error(log, TovikBridgeTurnedAwayLog::Kind::acceptFailed, [&] {
                return platform::log::format("accept failed: {}", platform::log::Public{accepted.error});
            });
            return DrainOutcome::failed;
        }
        if (shared->watch.anyDeviceOutstanding()) {
            const auto device = deviceOfPeer(*shared, accepted.descriptor.get());
            if (device && shared->watch.isOutstanding(*device)) {
                // Its check would wait on the same file system as a read that never returned: it is
                // answered busy before a byte of it is read or a worker is taken for it.
                TovikBridgeTurnedAwayLog::error(log, TovikBridgeTurnedAwayLog::Kind::unansweredFileSystem, [] {
                    return std::string(
                        "bridge client turned away: the file system of its executable left an earlier check unanswered");
                });
                answerUnread(accepted.descriptor.get(), shared->answers.busy);
                continue;
            }
        }
        try {
            startVetting(std::move(accepted.descriptor), std::move(place), shared, startWork);
            pacing.succeeded();
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            pacing.failedWithCurrentException();
        }
    }
    return DrainOutcome::ended;
}

} // namespace

TovikBridgeCapacityLimiter::Permit VettingPlaces::acquire() {
    for (;;) {
        if (auto place = limiter_.tryAcquirePermit()) return place;
        // Armed before the second look: a place given back after that look finds this wake-up and
        // delivers it, so the wait below cannot sleep past a free place.
        const auto freed = nextPlaceFreed();
        if (auto place = limiter_.tryAcquirePermit()) return place;
        if (beforeWaiting_) beforeWaiting_();
        (void)freed->waitForDelivery(platform::Deadline::never());
    }
}

void VettingPlaces::placeGivenBack() noexcept {
    std::shared_ptr<platform::OneShot<bool>> freed;
    {
        const std::lock_guard guard(lock_);
        freed = std::exchange(placeFreed_, nullptr);
    }
    if (freed) freed->deliverIfFirst(true);
}

std::shared_ptr<platform::OneShot<bool>> VettingPlaces::nextPlaceFreed() {
    const std::lock_guard guard(lock_);
    if (!placeFreed_) placeFreed_ = platform::OneShot<bool>::make();
    return placeFreed_;
}

std::optional<PreparedConnection> prepareConnection(platform::fs::UniqueFd fd) { return prepareOpen(fd, nullptr); }

std::optional<std::string> run(std::int32_t listenFD, const std::shared_ptr<TovikBridgeListenerReadiness>& readiness,
                               const TovikBridgeClientContext& context, const ClientHandler& clientHandler,
                               const std::shared_ptr<const platform::DeadlineClock>& pauseClock,
                               const StartWork& startWork, const PeerExecutableDevice& executableDevice,
                               std::optional<std::chrono::seconds> deadlineOfVettings) {
    std::optional<std::string> failure;
    try {
        const auto shared = std::make_shared<VettingShared>();
        shared->clock = pauseClock ? pauseClock : platform::DeadlineClock::continuous();
        const platform::DeadlineClock& clock = *shared->clock;
        shared->context = context;
        shared->clientHandler = clientHandler;
        shared->answers = LoopAnswers{TovikBridgeHost::unauthorizedResponse(context.allowedTeamIDs),
                                      TovikBridgeHost::connectionBusyResponse(),
                                      TovikBridgeHost::noDescriptorResponse()};
        shared->loopStop = platform::detail::currentTaskContext().cancellation;
        shared->executableDevice = executableDevice ? executableDevice : PeerExecutableDevice(&peerExecutableDevice);
        if (deadlineOfVettings) shared->deadline = *deadlineOfVettings;
        // The watch ends with the loop, whichever way it ends; the vettings it watched are not
        // waited for.
        const platform::ScopeExit endWatch([&]() noexcept {
            if (!shared->watchTask) return;
            shared->watchTask->cancel();
            try {
                shared->watchTask->value();
            } catch (...) {
            }
        });
        const StartWork start =
            startWork ? startWork : StartWork([](Work work) { TovikBridgeHostWorkerPool::shared().enqueue(std::move(work)); });
        FailurePacing pacing(clock);
        DescriptorReserve reserve;
        while (!platform::isCancelled()) {
            bool notified = false;
            try {
                notified = readiness->nextEvent();
            } catch (const platform::CancellationError&) {
                throw;
            } catch (...) {
                pacing.failedWithCurrentException();
                continue;
            }
            if (!notified) break;
            const auto outcome = drainConnections(listenFD, shared, start, pacing, reserve);
            if (outcome == DrainOutcome::ended) {
                if (!platform::isCancelled()) failure = "the listening socket can no longer accept connections";
                break;
            }
            if (outcome == DrainOutcome::failed) {
                clock.sleepUntil(clock.now() + repeatedFailurePause);
                if (platform::isCancelled()) break;
            }
            readiness->rearm();
        }
    } catch (const platform::CancellationError&) {
        // The host's stop.
    } catch (...) {
        try {
            failure = "the accept loop failed: " + platform::localizedDescriptionOf(std::current_exception());
        } catch (...) {
            failure = "the accept loop failed";
        }
    }
    readiness->cancel();
    // What the log still counts is said as the loop ends: a flood that stopped is not left unsaid.
    if (context.turnedAwayLog) context.turnedAwayLog->flush();
    return failure;
}

const platform::TaskLocal<std::optional<VettedPeer>>& vettedPeer() {
    static const auto* peer = new platform::TaskLocal<std::optional<VettedPeer>>();
    return *peer;
}

std::optional<std::uint64_t> peerExecutableDevice(std::int32_t fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return platform::linux_::executableDevice(credentials.pid);
}

std::int64_t connectionPlacesWithinDescriptorLimit(std::int64_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    // Descriptors are counted only under a limit small enough to matter, where counting is cheap.
    constexpr rlim_t kAmple = 65536;
    const std::int64_t needed = wanted > (std::numeric_limits<std::int64_t>::max() - ownDescriptorReserve) / 2
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : 2 * wanted + ownDescriptorReserve;
    if (limit.rlim_cur >= kAmple) return wanted;
    const auto soft = static_cast<std::int64_t>(limit.rlim_cur);
    std::int64_t open = 0;
    for (std::int64_t fd = 0; fd < soft; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    if (soft - open >= needed) return wanted;
    return std::clamp<std::int64_t>((soft - open - ownDescriptorReserve) / 2, 1, std::max<std::int64_t>(wanted, 1));
}

} // namespace tovik::bridge::TovikBridgeAcceptLoop
