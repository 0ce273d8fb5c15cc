#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"

namespace tovik::bridge {

// The log lines of the connections the host refuses or turns away. A program of the user that
// reopens its connections as fast as they are closed would otherwise cost a line each (hundreds
// of thousands a minute, a gigabyte an hour), so each kind is said once at its first connection
// and then counted: the count goes out with the first connection of the kind once `interval` has
// passed since the kind's last line (that connection counted in it, not said itself), and what is
// still counted when the accept loop ends goes out then (`flush`). A kind quiet for a whole
// interval says its next connection in full again. Any thread; never throws.
class TovikBridgeTurnedAwayLog {
public:
    enum class Kind {
        // Refused by the allow-list, at the first look or by the cold check.
        notAllowed,
        // Its request came from another process than the judged peer.
        sentByAnotherProcess,
        // Its request came with descriptors.
        sentWithDescriptors,
        // Every place among the checks that hash an executable whose hash is not kept was taken.
        hashingBound,
        // The file system of its executable left an earlier check unanswered.
        unansweredFileSystem,
        // Its socket could not be configured.
        unconfigurableSocket,
        // No descriptor for its liveness probe.
        noLivenessProbe,
        // The host had no descriptor left to check it with, or to accept it with but the one it
        // keeps in reserve for this answer.
        noDescriptor,
        // The listening socket gave no connection (no descriptor for it, or the like).
        acceptFailed,
    };
    static constexpr std::size_t kindCount = static_cast<std::size_t>(Kind::acceptFailed) + 1;

    // The shortest time between two lines of one kind.
    static constexpr std::chrono::seconds interval{5};

    // Counted on `clock`; the continuous clock when empty.
    explicit TovikBridgeTurnedAwayLog(std::shared_ptr<const platform::DeadlineClock> clock = nullptr);
    TovikBridgeTurnedAwayLog(const TovikBridgeTurnedAwayLog&) = delete;
    TovikBridgeTurnedAwayLog& operator=(const TovikBridgeTurnedAwayLog&) = delete;

    // One connection of `kind`: `message` (built only when said) at error level on the host's log,
    // or its count.
    template <platform::log::MessageBuilder F> void error(Kind kind, F&& message) const noexcept {
        const Turn turn = take(kind);
        if (turn.sayInFull) {
            bridgeHostLogger().error(std::forward<F>(message));
        } else if (turn.count > 0) {
            sayCount(kind, turn.count, turn.since);
        }
    }

    // Says every count not said yet.
    void flush() const noexcept;

    // Through `log`, or straight out, one line each, when there is none.
    template <platform::log::MessageBuilder F>
    static void error(const TovikBridgeTurnedAwayLog* log, Kind kind, F&& message) noexcept {
        if (log != nullptr) {
            log->error(kind, std::forward<F>(message));
        } else {
            bridgeHostLogger().error(std::forward<F>(message));
        }
    }

    // The log of the connection the current call judges or serves: nothing outside one.
    static std::shared_ptr<const TovikBridgeTurnedAwayLog> current() noexcept;
    // Runs `work` with `log` as the current log; with none bound when no memory is left to bind it.
    template <typename Work> static void within(std::shared_ptr<const TovikBridgeTurnedAwayLog> log, Work&& work) {
        if (!log) {
            std::forward<Work>(work)();
            return;
        }
        bool ran = false;
        try {
            binding().withValue(std::move(log), [&] {
                ran = true;
                std::forward<Work>(work)();
            });
        } catch (...) {
            if (ran) throw;
        }
        if (!ran) std::forward<Work>(work)();
    }

private:
    struct Tally {
        std::optional<platform::DeadlineClock::Instant> lastLine;
        // Connections counted since the last line.
        std::int64_t unsaid = 0;
    };
    // What one connection of a kind costs: its own line, a count of `count` connections over the
    // `since` that passed since the kind's last line, or nothing.
    struct Turn {
        bool sayInFull = false;
        std::int64_t count = 0;
        std::chrono::nanoseconds since{0};
    };

    Turn take(Kind kind) const noexcept;
    static void sayCount(Kind kind, std::int64_t count, std::chrono::nanoseconds since) noexcept;
    static const platform::TaskLocal<std::shared_ptr<const TovikBridgeTurnedAwayLog>>& binding();
    // Made at program start: `current` is asked in paths that must not throw.
    static const bool bindingMadeAtStart_;

    const std::shared_ptr<const platform::DeadlineClock> clock_;
    mutable std::mutex lock_;
    mutable std::array<Tally, kindCount> tallies_{};
};

} // namespace tovik::bridge
