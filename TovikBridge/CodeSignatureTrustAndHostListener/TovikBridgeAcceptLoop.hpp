#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeClientContext.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeListenerReadiness.hpp"

// Accepts the host's connections: on each readiness event every pending connection, each handed
// at once to a vetting on a worker of its own, so a peer slow to judge (a large executable, /proc
// reads that stall) holds up nobody else. At most `maximumVettingsInFlight` vettings run at once:
// while every one is taken, the loop accepts nothing and the connections wait in the backlog. A
// connection whose vetting cannot be started is answered busy and closed. A vetting that has not
// judged by `vettingDeadline` (its peer's executable on a file system whose reads never return)
// gives its place back and its connection is answered busy and closed: the peer was neither
// identified nor refused, and may ask again; its worker stays in the read, abandoned. While an
// abandoned read is outstanding, a peer whose executable lives on the same file system is answered
// busy at once, before a byte of it is read or a worker is taken for it; and no more than
// `maximumAbandonedVettings` workers are ever left in such reads (see there). A vetting whose peer
// passes the first look but whose executable's hash is not kept must hash it whole: at most
// `maximumHashingVettings` such vettings hash at once, and one beyond them is answered busy and
// closed without a byte read, its place given back at once (see there). A vetting makes the
// whole judgement of its peer's executable (its manifest, its size and its hash) before the
// connection takes a place, and hands it to the client handler (`vettedPeer`), which reads no
// byte of it: a peer whose hash never ends holds no connection place and keeps no stop waiting.
// A peer that could not be identified, or that no allow-list rule admits, is answered at once and
// closed, without taking a place; the others take one of the accepted-connection limiter's places
// and are served on the worker that vetted them, then closed and unregistered. A connection
// for which no place is free is answered busy and closed. Whatever fails for one connection closes
// that connection alone and gives back what it held; the loop goes on, pausing when the same
// failure of its own comes again.
namespace tovik::bridge::TovikBridgeAcceptLoop {

// Serves one connection and returns once it has been served; it never closes the descriptor.
using ClientHandler = std::function<void(std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>&)>;

struct PreparedConnection {
    std::int32_t fd = -1;
    std::shared_ptr<TovikBridgeConnectionLiveness> connection;
};

// Runs a piece of work on another thread and returns at once; throws, without running it, when
// no thread can be had for it.
using Work = std::function<void()>;
using StartWork = std::function<void(Work)>;

// The vettings of peers that may run at once.
inline constexpr std::int64_t maximumVettingsInFlight = 8;
// Of those, the vettings that may at once hash an executable whose hash is not kept (a peer not
// seen before, or whose file changed). A whole hash of a large program takes a second or more,
// and any process of the user can run from a fresh file of the allowed program's size beside a
// copy of its signature, which passes the first look. The other places always turn over at the
// pace of checks that read no byte of an executable (a kept hash, or a busy answer past this
// bound), so a crowd needing fresh hashes drains from the backlog and cannot keep a peer whose
// hash is kept waiting there. A peer turned away here was neither identified nor refused, and
// may ask again.
inline constexpr std::int64_t maximumHashingVettings = 6;
static_assert(maximumHashingVettings < maximumVettingsInFlight);

// The places of the vettings in flight: a limiter of `maximumVettingsInFlight` permits, and the
// wake-up the loop waits on for one given back. The loop takes a place before it accepts a
// connection, so that while every vetting is taken the connections wait in the listening socket's
// backlog rather than being turned away; a vetting gives its place back the moment it has judged.
class VettingPlaces {
public:
    // `beforeWaiting`, for tests, runs once the last look found no place free, the wake-up armed,
    // and before the wait for it.
    explicit VettingPlaces(std::function<void()> beforeWaiting = {}) : beforeWaiting_(std::move(beforeWaiting)) {}
    VettingPlaces(const VettingPlaces&) = delete;
    VettingPlaces& operator=(const VettingPlaces&) = delete;

    // Suspends until a place is free and takes it; throws CancellationError when the waiting task
    // is cancelled meanwhile, and what an allocation throws. The place given back wakes the wait
    // for one.
    TovikBridgeCapacityLimiter::Permit acquire();
    // The places held, and the most held at once.
    const TovikBridgeCapacityLimiter& limiter() const { return limiter_; }

private:
    // The wake-up that the next place given back delivers.
    std::shared_ptr<platform::OneShot<bool>> nextPlaceFreed();
    // Delivers the armed wake-up, if any.
    void placeGivenBack() noexcept;

    std::mutex lock_;
    std::shared_ptr<platform::OneShot<bool>> placeFreed_;
    TovikBridgeCapacityLimiter limiter_{maximumVettingsInFlight, [this]() noexcept { placeGivenBack(); }};
    std::function<void()> beforeWaiting_;
};

// How long a vetting may take to judge its peer, counted on the loop's clock from the moment its
// worker begins. A judgement reads the peer's manifest and the status of its executable, a few
// system calls on a healthy file system, and for a peer that could be let in hashes its bytes
// (once per version of the file, whose hash is kept after); but a vetting past it also turns away,
// while its read is
// outstanding, every peer on the same file system, so it leaves room for a machine so starved
// that a vetting's worker waits many seconds for a processor (a crowd of peers on two cores has
// kept one waiting past five).
inline constexpr std::chrono::seconds vettingDeadline{30};

// The vettings past their deadline whose workers may be left in their reads at once. Beyond it, a
// vetting past its deadline is still answered and closed, but keeps its place until its own read
// returns or an abandoned read returns and makes room: so the workers stuck in reads never
// exceed this bound plus `maximumVettingsInFlight`. A peer on a file system with a read
// outstanding is refused without a vetting, so at most `maximumVettingsInFlight` vettings are ever
// abandoned on one file system; a client on a healthy one is kept waiting only once peers have
// hung reads on more file systems of their own than `maximumAbandonedVettings /
// maximumVettingsInFlight`, and then only until one of those reads returns.
inline constexpr std::int64_t maximumAbandonedVettings = 32;

// The device of the file system holding the executable of the peer of a connection, told without
// a question to that file system; nothing when it cannot be told.
using PeerExecutableDevice = std::function<std::optional<std::uint64_t>(std::int32_t fd)>;
// That of the live peer, from its credentials.
std::optional<std::uint64_t> peerExecutableDevice(std::int32_t fd);

// What the vetting found of the peer it let in: its live identity and, judged by the cold check,
// the peer it is. A peer in the middle of creating its operation session is not refused for its
// cold check, which its request may then need (`coldCheckDeferred`). Bound around the client
// handler's call, for the handler to take in place of reading the peer's executable itself.
struct VettedPeer {
    TovikBridgeLivePeerIdentity liveIdentity;
    bool coldCheckDeferred = false;
    std::optional<TovikBridgePeer> coldPeer;
};
const platform::TaskLocal<std::optional<VettedPeer>>& vettedPeer();

// The pause after a failure that repeats the one before it.
inline constexpr std::chrono::milliseconds repeatedFailurePause{50};

// Runs until the readiness events end, the task is cancelled or the loop cannot go on; then
// cancels the readiness, which closes the listening descriptor. Answers why the loop could not
// go on, or nothing when it ended for the host's stop. Pauses are counted on `pauseClock` (the
// continuous clock when empty), and so are the vettings' deadlines (`vettingDeadline` unless
// `deadlineOfVettings` says otherwise); each vetting starts through
// `startWork` (the host's reused workers when empty); the file systems of the peers' executables
// are told by `executableDevice` (`peerExecutableDevice` when empty). The host's stop waits for no
// vetting, abandoned or not. Never throws.
std::optional<std::string> run(std::int32_t listenFD, const std::shared_ptr<TovikBridgeListenerReadiness>& readiness,
                               const TovikBridgeClientContext& context, const ClientHandler& clientHandler,
                               const std::shared_ptr<const platform::DeadlineClock>& pauseClock = nullptr,
                               const StartWork& startWork = {}, const PeerExecutableDevice& executableDevice = {},
                               std::optional<std::chrono::seconds> deadlineOfVettings = std::nullopt);

// The accepted descriptor made close-on-exec and non-blocking and given its liveness probe, or
// nothing (the descriptor is then closed). Throws only what an allocation throws, the
// descriptor closed as well.
std::optional<PreparedConnection> prepareConnection(platform::fs::UniqueFd fd);

// Raises this process's soft open-file limit to its hard one, and answers how many of `wanted`
// connection places fit in the descriptors left: each connection holds two, and the host keeps
// `ownDescriptorReserve` for its own files (its peers' checks, its lanes, its snapshots). At
// least one place.
std::int64_t connectionPlacesWithinDescriptorLimit(std::int64_t wanted);
inline constexpr std::int64_t ownDescriptorReserve = 32;

} // namespace tovik::bridge::TovikBridgeAcceptLoop
