#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include <chrono>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnershipConversion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

namespace fs = platform::fs;
namespace sck = platform::sck;
using Gate = ScreenCaptureKitCaptureGate;

constexpr std::chrono::milliseconds kOperationLockPollInterval{10};
constexpr std::uint64_t kPostCaptureSettleNanoseconds = 100'000'000;

// What the transaction's body did with ScreenCaptureKit; shared by its tasks, written only in
// the main domain. The settle runs from the end of the last call, not from the end of the body:
// the body's own work after that call (validating, encoding, resolving identities) touches
// ScreenCaptureKit no more, so the pause may already run through it. A call still going when the
// body ends (abandoned on its deadline) has no end yet: the body's end stands in for it.
struct CaptureTransactionUsage {
    explicit CaptureTransactionUsage(std::function<std::uint64_t()> clock) : now(std::move(clock)) {}

    std::function<std::uint64_t()> now;
    bool usedScreenCaptureKit = false;
    std::int64_t unfinishedCalls = 0;
    std::uint64_t lastCallEnded = 0;

    // The instant to record once the body has ended.
    std::uint64_t settleStart() const { return unfinishedCalls > 0 ? now() : lastCallEnded; }
};

// One transaction that holds the operation lock, shared with the tasks its body starts, which
// may outlive it (a call abandoned on its deadline, a task nobody waited for): `holdsLock` tells
// them whether they still run inside it. Touched only in the main domain.
struct HeldCaptureTransaction {
    bool holdsLock = true;
};

const platform::TaskLocal<std::shared_ptr<HeldCaptureTransaction>>& enclosingCaptureTransaction() {
    static const auto* value = new platform::TaskLocal<std::shared_ptr<HeldCaptureTransaction>>(nullptr);
    return *value;
}

const platform::TaskLocal<std::shared_ptr<CaptureTransactionUsage>>& captureTransactionUsage() {
    static const auto* value = new platform::TaskLocal<std::shared_ptr<CaptureTransactionUsage>>(nullptr);
    return *value;
}

// A lock file of the gate in the user's private temporary directory; nothing when that
// directory cannot be had (the owner lease then refuses every call anyway).
std::optional<std::string> gateLockPath(const char* name) {
    try {
        return fs::join(ScreenCaptureKitOwnerLease::canonicalUserTemporaryDirectory(), name);
    } catch (const LeaseError&) {
        return std::nullopt;
    }
}

const std::shared_ptr<ScreenCaptureKitOperationCoordinator>& liveCaptureCoordinator() {
    static const auto* coordinator = new std::shared_ptr<ScreenCaptureKitOperationCoordinator>(
        ScreenCaptureKitOperationCoordinator::make(gateLockPath("app.tovik.sckit-capture.lock")));
    return *coordinator;
}

std::uint64_t monotonicNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          platform::MonotonicClock::now().time_since_epoch())
                                          .count());
}

// The monotonic uptime `waitNanoseconds` from now, held at the clock's end instead of wrapping.
std::uint64_t operationLockDeadline(std::uint64_t waitNanoseconds) {
    const std::uint64_t now = monotonicNanoseconds();
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - now;
    return waitNanoseconds > room ? std::numeric_limits<std::uint64_t>::max() : now + waitNanoseconds;
}

bool beforeOperationLockDeadline(std::uint64_t deadline) {
    return monotonicNanoseconds() < deadline;
}

Gate::SettleTiming currentSettleTiming() {
    if (const auto timing = Gate::postCaptureSettleOverride().get())
        return *timing;
    return {monotonicNanoseconds, [](std::uint64_t nanoseconds) {
                platform::taskSleep(std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
            }};
}

// The instant of the last ScreenCaptureKit use, kept as eight little-endian bytes at the start of
// the operation lock file so that every process taking the gate sees it. Read and written only
// while the lock is held; anything else in the file counts as no record.
std::optional<std::uint64_t> recordedLastUse(std::int32_t descriptor) {
    std::array<unsigned char, 8> bytes{};
    ssize_t count = 0;
    do {
        count = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    } while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(bytes.size()))
        return std::nullopt;
    std::uint64_t instant = 0;
    for (std::size_t index = bytes.size(); index-- > 0;)
        instant = (instant << 8) | bytes[index];
    return instant;
}

void recordLastUse(std::int32_t descriptor, std::uint64_t instant) {
    std::array<unsigned char, 8> bytes{};
    for (auto& byte : bytes) {
        byte = static_cast<unsigned char>(instant & 0xFF);
        instant >>= 8;
    }
    ssize_t count = 0;
    do {
        count = ::pwrite(descriptor, bytes.data(), bytes.size(), 0);
    } while (count < 0 && errno == EINTR);
    // A record that cannot be written costs the next transaction only its pause, like the
    // lock file the gate already treats as optional.
}

// Waits out what remains of the settle pause after the recorded use; a record from the future
// (another clock, a damaged file) waits no longer than one whole pause.
void waitOutSettle(std::int32_t descriptor, const Gate::SettleTiming& timing) {
    const auto lastUse = recordedLastUse(descriptor);
    if (!lastUse)
        return;
    const std::uint64_t now = timing.now();
    if (now >= *lastUse && now - *lastUse >= kPostCaptureSettleNanoseconds)
        return;
    const std::uint64_t remaining =
        now >= *lastUse ? kPostCaptureSettleNanoseconds - (now - *lastUse) : kPostCaptureSettleNanoseconds;
    timing.sleep(remaining);
}

std::exception_ptr transactionOutcomeOf(const std::function<void()>& body) {
    try {
        body();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

// ---- Injection points

const platform::TaskLocal<std::optional<Gate::OwnerClaim>>&
ScreenCaptureKitCaptureGate::processOwnerClaimOverride() {
    static const auto* value = new platform::TaskLocal<std::optional<OwnerClaim>>(std::nullopt);
    return *value;
}

const platform::TaskLocal<std::optional<Gate::SettleTiming>>&
ScreenCaptureKitCaptureGate::postCaptureSettleOverride() {
    static const auto* value = new platform::TaskLocal<std::optional<SettleTiming>>(std::nullopt);
    return *value;
}

Gate::SettleTiming ScreenCaptureKitCaptureGate::SettleTiming::immediate() {
    return {monotonicNanoseconds, [](std::uint64_t) {}};
}

const platform::TaskLocal<std::optional<Gate::Coordination>>&
ScreenCaptureKitCaptureGate::coordinationOverride() {
    static const auto* value = new platform::TaskLocal<std::optional<Coordination>>(std::nullopt);
    return *value;
}

// ---- The owner lease of the process

ScreenCaptureKitCaptureGate::ProcessOwnerLease::ProcessOwnerLease(Maker maker) : maker_(std::move(maker)) {}

ScreenCaptureKitCaptureGate::ProcessOwnerLease& ScreenCaptureKitCaptureGate::ProcessOwnerLease::shared() {
    static auto* lease = new ProcessOwnerLease(
        [] { return ScreenCaptureKitOwnerLease(ScreenCaptureKitOwnerLease::defaultLockURL()); });
    return *lease;
}

Gate::OwnerReceipt ScreenCaptureKitCaptureGate::ProcessOwnerLease::claim() {
    std::call_once(made_, [this] {
        try {
            lease_ = std::make_shared<const ScreenCaptureKitOwnerLease>(maker_());
        } catch (...) {
            lease_ = std::current_exception();
        }
    });
    if (const auto* failure = std::get_if<std::exception_ptr>(&lease_))
        std::rethrow_exception(*failure);
    return std::get<std::shared_ptr<const ScreenCaptureKitOwnerLease>>(lease_)->claim().receipt();
}

// ---- Transactions

std::int32_t ScreenCaptureKitCaptureGate::openExclusiveOperationLockDescriptor() {
    const auto coordination = coordinationOverride().get();
    const std::optional<std::string> path = coordination
                                                ? std::optional<std::string>(coordination->operationLockPath)
                                                : gateLockPath("app.tovik.sckit-operation.lock");
    if (!path)
        return -1;
    auto descriptor = ScreenCaptureKitOperationCoordinator::openCrossProcessLockFile(*path);
    return descriptor ? descriptor->release() : -1;
}

void ScreenCaptureKitCaptureGate::runTransaction(const std::string& operationName,
                                                 std::uint64_t exclusiveWaitNanoseconds,
                                                 const std::function<void()>& body) {
    platform::MainActor::run([&] {
        // The outer transaction holds the lock and records the settle instant, for as long as it
        // lasts: a task of its body that comes later takes the lock like any other transaction.
        if (const auto enclosing = enclosingCaptureTransaction().get(); enclosing && enclosing->holdsLock)
            return body();
        const fs::UniqueFd descriptor(openExclusiveOperationLockDescriptor());
        if (!descriptor)
            return body();
        // Made before the lock is taken, so that nothing between the lock and its guard can fail.
        const auto transaction = std::make_shared<HeldCaptureTransaction>();
        const std::uint64_t deadline = operationLockDeadline(exclusiveWaitNanoseconds);
        for (;;) {
            bool locked = false;
            try {
                locked = fs::tryLock(descriptor.get(), fs::LockMode::exclusive);
            } catch (const platform::PosixError&) {
                // The lock cannot be had at all: the capture runs without exclusivity.
                return body();
            }
            if (locked)
                break;
            platform::checkCancellation();
            if (!beforeOperationLockDeadline(deadline))
                throw TovikError::captureFailed(
                    "Timed out waiting for the exclusive ScreenCaptureKit operation lock before " +
                    operationName + ".");
            platform::taskSleep(kOperationLockPollInterval);
        }
        // Given back on every way out (a cancelled settle, no memory for the transaction's
        // state) before the descriptor closes: a child process that has a copy of the
        // descriptor until its exec would otherwise keep the lock held past this transaction.
        const platform::ScopeExit unlock([&transaction, &descriptor]() noexcept {
            transaction->holdsLock = false;
            fs::unlock(descriptor.get());
        });
        const Gate::SettleTiming timing = currentSettleTiming();
        waitOutSettle(descriptor.get(), timing);
        const auto usage = std::make_shared<CaptureTransactionUsage>(timing.now);
        const std::exception_ptr failure = captureTransactionUsage().withValue(usage, [&] {
            return enclosingCaptureTransaction().withValue(transaction, [&] { return transactionOutcomeOf(body); });
        });
        if (usage->usedScreenCaptureKit)
            recordLastUse(descriptor.get(), usage->settleStart());
        if (failure)
            std::rethrow_exception(failure);
    });
}

// ---- Owned calls

Gate::OwnerReceipt ScreenCaptureKitCaptureGate::requireProcessOwner(const std::string& operationName) {
    try {
        if (const auto claim = processOwnerClaimOverride().get())
            return (*claim)();
        return ProcessOwnerLease::shared().claim();
    } catch (...) {
        throw ScreenCaptureKitOwnershipConversion::capturing(
            std::current_exception(), ScreenCaptureKitOwnershipDiagnostic::Stage::entry, operationName);
    }
}

std::shared_ptr<ScreenCaptureKitOperationCoordinator> ScreenCaptureKitCaptureGate::currentCoordinator() {
    if (const auto coordination = coordinationOverride().get())
        return coordination->coordinator;
    return liveCaptureCoordinator();
}

void ScreenCaptureKitCaptureGate::runOwned(double seconds, const std::string& operationName,
                                           std::function<void()> operation) {
    platform::MainActor::run([&] {
        (void)requireProcessOwner(operationName);
        currentCoordinator()->run(seconds, operationName,
                                  [operationName, operation = std::move(operation)]() mutable {
                                      // Ownership may have changed while the call waited for its turn.
                                      (void)requireProcessOwner(operationName);
                                      const auto usage = captureTransactionUsage().get();
                                      if (!usage)
                                          return operation();
                                      usage->usedScreenCaptureKit = true;
                                      ++usage->unfinishedCalls;
                                      // A call that failed reached ScreenCaptureKit all the same.
                                      const platform::ScopeExit ended([&usage]() noexcept {
                                          --usage->unfinishedCalls;
                                          usage->lastCallEnded = usage->now();
                                      });
                                      operation();
                                  });
    });
}

// ---- The wrapped platform calls

std::shared_ptr<const platform::graphics::Image>
ScreenCaptureKitCaptureGate::captureImage(const sck::SCContentFilter& contentFilter,
                                          const sck::SCStreamConfiguration& configuration) {
    using Image = std::shared_ptr<const platform::graphics::Image>;
    return runOwnedOperation(3.0, "SCScreenshotManager.captureImage", [contentFilter, configuration] {
        return ScreenCaptureKitCallbackBridge::wait<Image>(
            [&](ScreenCaptureKitCallbackBridge::Callback<Image> done) {
                sck::backend()->captureImage(
                    contentFilter, configuration, [done](Image image, std::exception_ptr error) {
                        if (image)
                            return done(std::move(image));
                        if (error)
                            return done(std::move(error));
                        done(std::make_exception_ptr(TovikError::captureFailed(
                            "SCScreenshotManager returned neither an image nor an error")));
                    });
            });
    });
}

namespace {

// A content query's answer: the content, else its error.
sck::Backend::ContentHandler
gateContentHandler(ScreenCaptureKitCallbackBridge::Callback<sck::SCShareableContent> done) {
    return
        [done = std::move(done)](std::optional<sck::SCShareableContent> content, std::exception_ptr error) {
            if (content)
                return done(std::move(*content));
            done(error ? std::move(error)
                       : std::make_exception_ptr(
                             TovikError::captureFailed("SCShareableContent returned no content")));
        };
}

} // namespace

sck::SCShareableContent ScreenCaptureKitCaptureGate::currentShareableContent() {
    return runOwnedOperation(5.0, "SCShareableContent.current", [] {
        return ScreenCaptureKitCallbackBridge::wait<sck::SCShareableContent>(
            [](ScreenCaptureKitCallbackBridge::Callback<sck::SCShareableContent> done) {
                sck::backend()->getCurrentShareableContent(gateContentHandler(std::move(done)));
            });
    });
}

sck::SCShareableContent ScreenCaptureKitCaptureGate::shareableContent(bool excludingDesktopWindows,
                                                                      bool onScreenWindowsOnly) {
    return runOwnedOperation(
        5.0, "SCShareableContent.excludingDesktopWindows", [excludingDesktopWindows, onScreenWindowsOnly] {
            return ScreenCaptureKitCallbackBridge::wait<sck::SCShareableContent>(
                [&](ScreenCaptureKitCallbackBridge::Callback<sck::SCShareableContent> done) {
                    sck::backend()->getShareableContent(excludingDesktopWindows, onScreenWindowsOnly,
                                                        gateContentHandler(std::move(done)));
                });
        });
}

} // namespace tovik::automation
