#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string_view>
#include <utility>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/CodeHashingDeadline.hpp"
#include "Platform/Linux/PeerToken.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectedRequest.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestDeadline.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"

namespace tovik::bridge {

namespace {

constexpr std::chrono::milliseconds kPermitPollInterval{10};
// What the drain after an unread request reads at a time, and the longest it waits for the peer
// before it looks at its clock again.
constexpr std::size_t kUnreadRequestScratchBytes = 16 * 1024;
constexpr std::chrono::milliseconds kUnreadRequestPollSlice{100};

// The host's own answers are coded by a fresh encoder (members in the order written, "/"
// escaped) with ISO-8601 dates: they are neither signed nor hashed, so nothing makes them
// canonical.
constexpr platform::json::CoderOptions kHostAnswerCoding = [] {
    auto options = platform::json::CoderOptions::plain();
    options.dates = platform::json::DateCoding::iso8601;
    return options;
}();

platform::Bytes encodedError(const TovikBridgeErrorEnvelope& envelope) {
    return platform::bytesOf(TovikBridgeResponse::encodeError(envelope, kHostAnswerCoding));
}

// Blocking socket work never holds a domain. A connection's own worker holds none, so its reads
// and writes run right there, on the thread already taken for the connection: handing each to a
// second worker and waiting for it cost two thread wake-ups and bought nothing. A caller inside a
// domain still hands the work to one of the host's reused workers and suspends meanwhile. Either
// way the work runs to its end (its socket deadline bounds it) and its error comes back the same.
template <typename Work> auto onHostWorker(Work work) {
    if (platform::Actor::current() == nullptr) {
        try {
            return work();
        } catch (...) {
            std::rethrow_exception(platform::normalizeError(std::current_exception()));
        }
    }
    return TovikBridgeBlockingIO::run(
        [](TovikBridgeBlockingIO::Job job) { TovikBridgeHostWorkerPool::shared().enqueue(std::move(job)); },
        std::move(work));
}

// Logs the failure being handled, inside the logger's own guard: with no memory to describe it,
// the line is still written and nothing is thrown.
void logRequestFailure() noexcept {
    const std::exception_ptr failure = std::current_exception();
    bridgeHostLogger().error([&failure] {
        return platform::log::format("bridge socket request failed: {}", platform::loggedDescriptionOf(failure));
    });
}

// Every answer gets the whole request time-out from the moment it is written; a failed write
// is logged once and not retried.
void writeAnswer(std::int32_t fd, const platform::Bytes& data, const TovikBridgeClientContext& context) noexcept {
    try {
        TovikBridgeHost::writeResponse(fd, data, platform::Deadline::afterSeconds(context.requestTimeoutSec));
    } catch (...) {
        logRequestFailure();
    }
}

// Reads the whole request, bounded by the message size and the request time-out, every byte of
// it sent by the peer that was judged; EACCES when a byte came from any other process, EBADMSG
// when bytes came with descriptors.
platform::Bytes readRequest(std::int32_t fd, std::int32_t sender, const TovikBridgeClientContext& context) {
    const auto deadline = platform::Deadline::afterSeconds(context.requestTimeoutSec);
    return onHostWorker([fd, sender, maxBytes = context.maxMessageBytes, deadline] {
        return TovikBridgeSocketIO::readAllSentBy(fd, sender, maxBytes, deadline);
    });
}

// Whether the judged generation of the peer still runs. Checked once its request is read whole:
// then every byte named with its process id was sent by that generation, since another
// process can have had the same id only after it ended.
bool stillRuns(const TovikBridgeLivePeerIdentity& identity) {
    const auto token = platform::linux_::PeerToken::decode(identity.auditToken);
    return token && token->isCurrent();
}

// Why a read of the judged peer's request refused what came, or nothing when it failed otherwise.
struct RefusedSending {
    TovikBridgeTurnedAwayLog::Kind kind;
    std::string_view text;
};
std::optional<RefusedSending> refusedSending(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == EACCES)
            return RefusedSending{TovikBridgeTurnedAwayLog::Kind::sentByAnotherProcess,
                                  "its request was sent by another process than"};
        if (error.errorNumber() == EBADMSG)
            return RefusedSending{TovikBridgeTurnedAwayLog::Kind::sentWithDescriptors,
                                  "its request came with descriptors, from"};
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// After an answer written before the request was read: closing with unread input would reset
// the connection and cost the client the answer it has not read yet, so what it still sends is
// dropped first, within a bound that keeps a peer which never ends its request from holding
// its connection (and a thread) any longer. The peer reads its end of file once the accept
// loop closes the connection.
void finishUnreadRequest(std::int32_t fd, const TovikBridgeClientContext& context) noexcept {
    try {
        (void)onHostWorker(
            [fd, clock = context.unreadRequestClock] { return TovikBridgeHost::discardUnreadRequest(fd, clock); });
    } catch (...) {
        // No thread for the drain: whatever is left goes with the close.
    }
}

// The poll time-out for what is left of the drain: at most a slice, at least a millisecond.
std::int32_t unreadRequestPollTimeout(std::chrono::nanoseconds remaining) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::min<std::chrono::nanoseconds>(
        remaining, kUnreadRequestPollSlice));
    return static_cast<std::int32_t>(std::max<std::chrono::milliseconds::rep>(milliseconds.count(), 1));
}

} // namespace

platform::Bytes TovikBridgeHost::unauthorizedResponse(const std::set<std::string>& allowedTeamIDs) {
    std::string teams;
    for (const auto& team : allowedTeamIDs) {
        if (!teams.empty()) teams += ", ";
        teams += team;
    }
    // The text names a switch for local development; this host never reads it.
    return encodedError(TovikBridgeErrorEnvelope(
        TovikBridgeErrorCode::unauthorizedClient, "Bridge client is not authorized",
        "The host rejected the client before processing the request. Ensure the client is signed by an allowlisted "
        "TeamID (" +
            teams + ") or launch the host with TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for local development."));
}

platform::Bytes TovikBridgeHost::preDecodeBusyResponse() {
    return encodedError(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                                 "Bridge request body admission is temporarily saturated",
                                                 "No request body was decoded or dispatched."));
}

platform::Bytes TovikBridgeHost::refusalOverflowResponse() {
    return encodedError(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                                 "Bridge refusal-signing capacity is temporarily saturated",
                                                 "The decoded request was not claimed or dispatched."));
}

namespace {

constexpr std::string_view kConnectionBusyMessage = "Bridge connection capacity is temporarily saturated";
constexpr std::string_view kConnectionBusyDetails = "No request was read or dispatched.";
constexpr std::string_view kNoDescriptorMessage = "Bridge host has no file descriptor left (Too many open files)";

// One of the host's own answers written before it read anything of the request, `message` its
// text.
bool isRefusalBeforeTheRead(const TovikBridgeErrorEnvelope& envelope, std::string_view message) {
    return envelope.errorCode() == TovikBridgeErrorCode::serverBusy && envelope.message() == message &&
           envelope.details() == kConnectionBusyDetails && !envelope.operationMayHaveCompleted() &&
           !envelope.actionOutcome();
}

} // namespace

platform::Bytes TovikBridgeHost::connectionBusyResponse() {
    return encodedError(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, std::string(kConnectionBusyMessage),
                                                 std::string(kConnectionBusyDetails)));
}

bool TovikBridgeHost::isConnectionBusyRefusal(const TovikBridgeErrorEnvelope& envelope) {
    return isRefusalBeforeTheRead(envelope, kConnectionBusyMessage);
}

platform::Bytes TovikBridgeHost::noDescriptorResponse() {
    return encodedError(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, std::string(kNoDescriptorMessage),
                                                 std::string(kConnectionBusyDetails)));
}

bool TovikBridgeHost::isNoDescriptorRefusal(const TovikBridgeErrorEnvelope& envelope) {
    return isRefusalBeforeTheRead(envelope, kNoDescriptorMessage);
}

bool TovikBridgeHost::hasNoDescriptorToSpare(std::int32_t fd) noexcept {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
        ::close(copy);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

void TovikBridgeHost::writeUnauthorizedResponse(std::int32_t fd, const TovikBridgeClientContext& context) {
    writeResponse(fd, unauthorizedResponse(context.allowedTeamIDs),
                  platform::Deadline::afterSeconds(context.requestTimeoutSec));
}

void TovikBridgeHost::writeNoDescriptorResponse(std::int32_t fd, const TovikBridgeClientContext& context) {
    writeResponse(fd, noDescriptorResponse(), platform::Deadline::afterSeconds(context.requestTimeoutSec));
}

void TovikBridgeHost::writePreDecodeBusyResponse(std::int32_t fd, const TovikBridgeClientContext& context) {
    writeResponse(fd, preDecodeBusyResponse(), platform::Deadline::afterSeconds(context.requestTimeoutSec));
}

void TovikBridgeHost::writeRefusalOverflowResponse(std::int32_t fd, const TovikBridgeClientContext& context) {
    writeResponse(fd, refusalOverflowResponse(), platform::Deadline::afterSeconds(context.requestTimeoutSec));
}

void TovikBridgeHost::writeResponse(std::int32_t fd, const platform::Bytes& data, const platform::Deadline& deadline) {
    onHostWorker([fd, &data, deadline] { TovikBridgeSocketIO::writeAll(fd, data, deadline); });
}

std::int64_t TovikBridgeHost::discardUnreadRequest(std::int32_t fd, const TovikBridgeRequestTracker::Clock& clock) {
    const auto now = [&clock] { return clock ? clock() : platform::ContinuousClock::now(); };
    const auto deadline = platform::Deadline::after(unreadRequestDrainTime, now());
    std::array<std::uint8_t, kUnreadRequestScratchBytes> scratch{};
    std::int64_t discarded = 0;
    while (discarded < unreadRequestDrainBytes) {
        const auto remaining = deadline.remaining(now());
        if (remaining <= std::chrono::nanoseconds::zero()) break;
        const auto outcome = platform::fs::pollDescriptor(fd, POLLIN, unreadRequestPollTimeout(remaining));
        if (outcome.ready == 0) continue;
        if (outcome.ready < 0) {
            if (outcome.errorNumber == EINTR) continue;
            break;
        }
        if ((outcome.returnedEvents & POLLNVAL) != 0) break;
        const auto wanted = std::min<std::int64_t>(static_cast<std::int64_t>(scratch.size()),
                                                   unreadRequestDrainBytes - discarded);
        const ssize_t count = ::read(fd, scratch.data(), static_cast<std::size_t>(wanted));
        if (count > 0) {
            discarded += count;
            continue;
        }
        // End of file, or a connection that failed: nothing more can come.
        if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    return discarded;
}

TovikBridgeCapacityLimiter::Permit TovikBridgeHost::waitForCapacityPermit(TovikBridgeConnectionLiveness& connection,
                                                                          TovikBridgeCapacityLimiter& limiter,
                                                                          double timeoutSec) {
    const auto deadline = platform::Deadline::afterSeconds(timeoutSec);
    for (;;) {
        if (platform::isCancelled()) return {};
        if (auto permit = limiter.tryAcquirePermit()) return permit;
        if (deadline.hasPassed()) return {};
        if (!connection.canReceiveResponse()) return {};
        try {
            platform::taskSleep(kPermitPollInterval);
        } catch (const platform::CancellationError&) {
            return {};
        }
    }
}

namespace {

// handleClient's own work, which may throw only once it has given back all it took.
void admitClient(std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>& connection,
                 const TovikBridgeClientContext& context) {
    using Host = TovikBridgeHost;
    const TovikBridgeRequestDeadline deadlines =
        TovikBridgeRequestDeadline::startingAt(context.requestTimeoutSec);
    // True when the answer was written.
    const auto refuse = [&](void (*write)(std::int32_t, const TovikBridgeClientContext&)) noexcept {
        try {
            write(fd, context);
            return true;
        } catch (...) {
            logRequestFailure();
            return false;
        }
    };
    // The answer to a peer that is refused: that it is not allowed, unless its checks, on this
    // worker, found no descriptor meanwhile (or the host has none to spare now), which may be why
    // it was refused. What another thread ran short of meanwhile changed none of its checks.
    const std::uint64_t shortagesAtStart = platform::fs::descriptorShortagesOnThisThread();
    const auto notAllowed = [&]() noexcept -> void (*)(std::int32_t, const TovikBridgeClientContext&) {
        return platform::fs::descriptorShortagesOnThisThread() != shortagesAtStart || Host::hasNoDescriptorToSpare(fd)
                   ? &Host::writeNoDescriptorResponse
                   : &Host::writeUnauthorizedResponse;
    };
    const auto refuseUnread = [&](void (*write)(std::int32_t, const TovikBridgeClientContext&)) noexcept {
        if (!refuse(write)) return;
        finishUnreadRequest(fd, context);
        // Whatever the drain's bound left unread is dropped before the close can reset the
        // connection under the answer.
        (void)Host::endUnreadRequest(fd);
    };

    // The accept loop refused every peer that neither an allow-list rule nor a session of it
    // could admit before it took a place, so none of them is hashed. Every hash of the peer's
    // checks ends by the request's answer deadline: a peer must not hold a connection (and keep
    // a stop waiting) for longer than its request may take, and the refusal must still find it
    // waiting.
    const auto withinHashingBound = [&](auto check) {
        return platform::codesign::hashingDeadline().withValue(deadlines.answer, check);
    };

    // Vetted by the accept loop, the peer was judged whole there, under the vetting's deadline,
    // and no byte of its executable is read here: a hash that never ends held no connection place.
    const auto vetted = TovikBridgeAcceptLoop::vettedPeer().get();
    // A peer that cannot be identified is refused; no memory to hold what was found of it is no
    // verdict on the peer, and answers nothing.
    std::optional<TovikBridgeLivePeerIdentity> liveIdentity;
    if (vetted) {
        liveIdentity = vetted->liveIdentity;
    } else {
        try {
            liveIdentity = withinHashingBound([&] { return context.authentication.liveIdentity(fd); });
        } catch (const platform::Error&) {
            refuseUnread(notAllowed());
            return;
        }
    }
    const auto& authority = context.operationReceiptAuthority;
    // A peer in the middle of creating its operation session is checked once its request is read.
    const bool coldCheckDeferred =
        vetted ? vetted->coldCheckDeferred : authority && authority->hasProvisionalSession(*liveIdentity);
    std::optional<TovikBridgePeer> coldPeer = vetted ? vetted->coldPeer : std::nullopt;
    if (!coldCheckDeferred && !vetted) {
        coldPeer = withinHashingBound([&] { return context.authentication.coldPeer(*liveIdentity, context.allowedTeamIDs); });
        if (!coldPeer) {
            refuseUnread(notAllowed());
            return;
        }
    }

    // A busy answer given up on later would reach nobody.
    // It covers reading and decoding only, and goes back on every way out of them, the answer to a
    // body that does not decode included.
    auto bodyRead = Host::waitForCapacityPermit(*connection, *context.bodyReadLimiter, deadlines.secondsLeftForAnswer());
    if (!bodyRead) {
        refuseUnread(&Host::writePreDecodeBusyResponse);
        return;
    }
    platform::Bytes body;
    try {
        body = readRequest(fd, liveIdentity->processIdentifier, context);
    } catch (...) {
        bodyRead.giveBack();
        // A process that holds the judged peer's end of the connection (one it forked, or that
        // was handed the descriptor) is not the peer: what it sends is refused, unread.
        if (const auto why = refusedSending(std::current_exception())) {
            TovikBridgeTurnedAwayLog::error(context.turnedAwayLog.get(), why->kind, [&] {
                return platform::log::format("bridge client rejected: {} pid={}", platform::log::Public{why->text},
                                             liveIdentity->processIdentifier);
            });
            refuseUnread(&Host::writeUnauthorizedResponse);
        } else {
            logRequestFailure();
            // Answered by nothing, and what the failed read left unread dropped before the close,
            // which would otherwise reset the connection under the peer.
            (void)Host::endUnreadRequest(fd);
        }
        return;
    }
    if (!stillRuns(*liveIdentity)) {
        bodyRead.giveBack();
        refuse(notAllowed());
        return;
    }
    // Decoded right here, on the connection's own worker: a body of tens of mebibytes takes the
    // decoder seconds, and on the main domain every other request would wait for it.
    std::optional<TovikBridgeRequest> request;
    try {
        request = context.server->decodeRequest(body);
    } catch (...) {
        // With no memory to encode the failure there is nothing to write: the peer reads the
        // end of the connection, and the permit goes back all the same.
        std::optional<platform::Bytes> answer;
        try {
            answer = context.server->encodeDecodingFailure(std::current_exception());
        } catch (...) {
            logRequestFailure();
        }
        if (answer) writeAnswer(fd, *answer, context);
        return;
    }
    body = {};
    bodyRead.giveBack();

    std::optional<TovikBridgePeer> peer;
    // A pin dropped unreleased releases itself, and its release needs no memory: whatever throws
    // from here on gives it back with this frame, at the latest. It goes back early after a
    // refusal here (`releasePin`) and, once the run has it, by the run's own `PinRelease`.
    std::shared_ptr<TovikBridgeOperationReceiptAuthority::SessionAuthorizationPin> pin;
    const auto* attested = request->as<TovikBridgeRequest::AttestedOperation>();
    if (attested && authority) {
        if (auto authorization = authority->authorizeSession(attested->value->sessionID, *liveIdentity)) {
            peer = std::move(authorization->peer);
            pin = std::move(authorization->pin);
        }
    }
    if (!peer) {
        if (coldCheckDeferred) {
            if (attested) {
                refuse(notAllowed());
                return;
            }
            if (!vetted)
                coldPeer = withinHashingBound(
                    [&] { return context.authentication.coldPeer(*liveIdentity, context.allowedTeamIDs); });
            if (!coldPeer) {
                refuse(notAllowed());
                return;
            }
        }
        peer = coldPeer;
    }
    const auto releasePin = [&]() noexcept {
        if (pin) pin->release();
    };

    auto trackedRequest = context.requestTracker->begin();
    if (!trackedRequest) {
        // Back once the refusal is written, or on any way out before that.
        auto refusing = Host::waitForCapacityPermit(*connection, *context.admissionRefusalLimiter,
                                                    deadlines.secondsLeftForAnswer());
        if (!refusing) {
            refuse(&Host::writeRefusalOverflowResponse);
            releasePin();
            return;
        }
        platform::Bytes answer;
        try {
            answer = TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
                return platform::MainActor::run([&] { return context.server->encodeAdmissionRefusal(*request, *peer); });
            });
        } catch (...) {
            // The server answers its own failures; nothing came to write.
            refusing.giveBack();
            releasePin();
            return;
        }
        writeAnswer(fd, answer, context);
        refusing.giveBack();
        releasePin();
        return;
    }
    // Counted as running from here: until the run has it, whatever throws on the way (no memory
    // for the run's context or for the deadline's binding) finishes it, so a stop never waits for
    // a request that nothing runs. The run ends it on every path of its own.
    bool handedToTheRun = false;
    const platform::ScopeExit endUnrun([&]() noexcept {
        if (handedToTheRun) return;
        releasePin();
        context.requestTracker->finish(trackedRequest);
    });
    const TovikBridgeConnectedRequest::Context run{context.server, *peer,   connection, context.requestTracker,
                                                   authority,      pin};

    // The desktop work the request asks for ends by the same deadline: later, its answer would
    // find the peer gone, and a call into an application that never answers must not keep the
    // desktop's lanes held for every other process. Every detached read of the work races it in
    // real time, whatever clock the read's own budget is counted on.
    const auto response = automation::desktopOperationDeadline().withValue(deadlines.answer, [&] {
        handedToTheRun = true;
        return TovikBridgeConnectedRequest::handle(*request, trackedRequest, run);
    });
    if (response) writeAnswer(fd, *response, context);
}

} // namespace

void TovikBridgeHost::handleClient(std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>& connection,
                                   const TovikBridgeClientContext& context) {
    // Whatever escapes the admission (no memory on a way that answers nothing) has given back
    // all it took, each piece by its guard; it is logged here, the connection is ended without a
    // reset and the accept loop closes.
    try {
        admitClient(fd, connection, context);
    } catch (...) {
        logRequestFailure();
        // It may have thrown before the request was read whole: what is left unread goes before
        // the close, so the peer reads a clean end, not a reset.
        (void)endUnreadRequest(fd);
    }
}

} // namespace tovik::bridge
