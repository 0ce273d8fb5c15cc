/*
 * Decides whether a turned-away connection gets its own log line, goes out as part of a count, or
 * is only tallied. The header's `error` asks `take`, which updates the kind's tally under the lock
 * and returns a `Turn`; the line itself is written after the lock is released. `flush` empties the
 * tallies into local copies and then writes them the same way. The log for the current call
 * travels in a task-local value that `binding` owns.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"

#include "Platform/Core/Log/Privacy.hpp"

namespace tovik::bridge {

namespace {

// What a count line calls the connections of a kind.
std::string_view turnedAwayKindLabel(TovikBridgeTurnedAwayLog::Kind kind) noexcept {
    using Kind = TovikBridgeTurnedAwayLog::Kind;
    switch (kind) {
    case Kind::notAllowed:
        return "bridge client rejected";
    case Kind::sentByAnotherProcess:
        return "bridge client rejected: its request was sent by another process";
    case Kind::sentWithDescriptors:
        return "bridge client rejected: its request came with descriptors";
    case Kind::hashingBound:
        return "bridge client turned away: checks already hash executables whose hashes are not kept";
    case Kind::unansweredFileSystem:
        return "bridge client turned away: the file system of its executable left an earlier check unanswered";
    case Kind::unconfigurableSocket:
        return "failed to configure bridge client socket";
    case Kind::noLivenessProbe:
        return "failed to create bridge liveness probe";
    case Kind::noDescriptor:
        return "bridge client turned away: the host has no file descriptor left";
    case Kind::acceptFailed:
        return "accept failed";
    }
    return "bridge client turned away";
}

} // namespace

// `take` and `flush` use `clock_` without a null check, so an empty pointer is replaced here.
TovikBridgeTurnedAwayLog::TovikBridgeTurnedAwayLog(std::shared_ptr<const platform::DeadlineClock> clock)
    : clock_(clock ? std::move(clock) : platform::DeadlineClock::continuous()) {}

// With a line at 0 s and five more connections before 5 s, those five return an empty `Turn`; one
// at 5 s returns a count of 6 over 5 s. Had none been counted, the one at 5 s would be said in
// full.
TovikBridgeTurnedAwayLog::Turn TovikBridgeTurnedAwayLog::take(Kind kind) const noexcept {
    platform::DeadlineClock::Instant now;
    try {
        now = clock_->now();
    } catch (...) {
        // No time to count by: the connection is said as it comes.
        return Turn{true, 0, {}};
    }
    // The time was read before locking, so another thread may already have stored a later
    // `lastLine`. The difference is then negative, still below `interval`, and the connection is
    // counted.
    const std::lock_guard guard(lock_);
    // The index stays in range because `kindCount` is derived from `acceptFailed`, which must
    // remain the last kind.
    Tally& tally = tallies_[static_cast<std::size_t>(kind)];
    if (tally.lastLine && now - *tally.lastLine < interval) {
        ++tally.unsaid;
        return {};
    }
    const Turn turn = tally.unsaid > 0 && tally.lastLine ? Turn{false, tally.unsaid + 1, now - *tally.lastLine}
                                                         : Turn{true, 0, {}};
    tally.lastLine = now;
    tally.unsaid = 0;
    return turn;
}

void TovikBridgeTurnedAwayLog::flush() const noexcept {
    std::array<Turn, kindCount> counts{};
    platform::DeadlineClock::Instant now{};
    bool timed = true;
    try {
        now = clock_->now();
    } catch (...) {
        // Without a time the counts still go out, as over 0 s, and `lastLine` keeps its old value.
        timed = false;
    }
    {
        const std::lock_guard guard(lock_);
        for (std::size_t index = 0; index < kindCount; ++index) {
            Tally& tally = tallies_[index];
            if (tally.unsaid == 0) continue;
            counts[index] = Turn{false, tally.unsaid, timed && tally.lastLine ? now - *tally.lastLine : std::chrono::nanoseconds{0}};
            tally.unsaid = 0;
            // A count is a line too: connections within `interval` after a flush are counted, not
            // said.
            if (timed) tally.lastLine = now;
        }
    }
    for (std::size_t index = 0; index < kindCount; ++index)
        if (counts[index].count > 0) sayCount(static_cast<Kind>(index), counts[index].count, counts[index].since);
}

// Whole seconds only, cut rather than rounded: 5.9 s is written as 5.
void TovikBridgeTurnedAwayLog::sayCount(Kind kind, std::int64_t count, std::chrono::nanoseconds since) noexcept {
    bridgeHostLogger().error([&] {
        return platform::log::format("{}: {} more in the last {} s", platform::log::Public{turnedAwayKindLabel(kind)},
                                     count, std::chrono::duration_cast<std::chrono::seconds>(since).count());
    });
}

std::shared_ptr<const TovikBridgeTurnedAwayLog> TovikBridgeTurnedAwayLog::current() noexcept {
    return binding().get();
}

const platform::TaskLocal<std::shared_ptr<const TovikBridgeTurnedAwayLog>>& TovikBridgeTurnedAwayLog::binding() {
    // Never deleted, so calls made while statics are being destroyed still find it.
    static const auto* log = new platform::TaskLocal<std::shared_ptr<const TovikBridgeTurnedAwayLog>>();
    return *log;
}

const bool TovikBridgeTurnedAwayLog::bindingMadeAtStart_ = (binding(), true);

} // namespace tovik::bridge
