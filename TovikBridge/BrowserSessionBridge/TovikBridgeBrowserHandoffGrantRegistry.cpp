#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

#include <limits>
#include <string_view>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Hash.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

namespace {

std::size_t leaseUUIDHash(const platform::UUID& identifier) {
    const auto& bytes = identifier.bytes();
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TovikBridgeErrorEnvelope invalidHandoffRequest(std::string message) {
    return TovikBridgeBrowserHandoffGrantRegistry::sessionError(
        TovikBridgeErrorCode::invalidRequest, std::string(TovikBridgeBrowserSessionErrorContext::invalid),
        std::move(message));
}

} // namespace

std::size_t TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease::hash() const noexcept {
    std::size_t seed = leaseUUIDHash(sessionID);
    platform::hashMix(seed, leaseUUIDHash(token));
    return seed;
}

TovikBridgeBrowserHandoffGrantRegistry::TovikBridgeBrowserHandoffGrantRegistry(
    std::int64_t capacity, std::int64_t lifetimeMilliseconds, std::int64_t cleanupAttemptTimeoutMilliseconds,
    Clock now, std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider,
    ProcessStartIdentityReader processStartIdentity, ProcessPresenceReader processPresence, Sleeper sleep,
    TovikBridgeBrowserHandoffCallerTrust callerTrust)
    : capacity_(capacity), lifetimeMilliseconds_(lifetimeMilliseconds),
      cleanupAttemptTimeoutMilliseconds_(cleanupAttemptTimeoutMilliseconds), now_(std::move(now)),
      provider_(std::move(provider)), processStartIdentity_(std::move(processStartIdentity)),
      processPresence_(std::move(processPresence)), sleep_(std::move(sleep)),
      callerTrust_(std::move(callerTrust)) {
    PLATFORM_PRECONDITION(capacity >= 1, "browser handoff grant capacity must be at least 1");
    PLATFORM_PRECONDITION(lifetimeMilliseconds >= 1, "browser handoff grant lifetime must be at least 1 ms");
    if (!sleep_)
        sleep_ = [](std::chrono::milliseconds duration) { platform::taskSleep(duration); };
}

void TovikBridgeBrowserHandoffGrantRegistry::reserve(const platform::UUID& requestID,
                                                     const TovikBridgeBrowserSessionCaller& issuer) {
    platform::MainActor::run([&] {
        performMaintenance();
        if (grants_.contains(requestID))
            throw invalidHandoffRequest("Browser handoff request identifier was already reserved");
        if (!admitsNewGrant())
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                           "The bounded browser handoff grant registry is full");
        grants_.insert_or_assign(requestID,
                                 Grant{issuer, clampedExpiry(now_(), lifetimeMilliseconds_), std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, State::reserved()});
    });
}

std::optional<platform::UUID>
TovikBridgeBrowserHandoffGrantRegistry::abandonReservation(const platform::UUID& requestID) {
    return platform::MainActor::run([&]() -> std::optional<platform::UUID> {
        const auto found = grants_.find(requestID);
        if (found == grants_.end() || !found->second.state.is<State::Reserved>())
            return std::nullopt;
        // The connect that reserved it discards what this gives back.
        return endGrant(found);
    });
}

void TovikBridgeBrowserHandoffGrantRegistry::attachAuthorization(const platform::UUID& requestID,
                                                                 const platform::UUID& authorizationID) {
    platform::MainActor::run([&] {
        const auto found = grants_.find(requestID);
        if (authorizationID == zeroID() || found == grants_.end() ||
            !found->second.state.is<State::Reserved>() || found->second.handoffAuthorizationID ||
            handoffAuthorizationIDs_.contains(authorizationID))
            throw invalidHandoffRequest(
                "Browser handoff authorization could not be attached to its reservation");
        handoffAuthorizationIDs_.insert(authorizationID);
        found->second.handoffAuthorizationID = authorizationID;
    });
}

void TovikBridgeBrowserHandoffGrantRegistry::finalize(
    const platform::UUID& requestID, const TovikBridgeOperationReceiptBundle& receiptBundle,
    const TovikBridgeBrowserConnectionReceipt& connectionReceipt) {
    platform::MainActor::run([&] {
        const auto found = grants_.find(requestID);
        if (found == grants_.end() || !found->second.state.is<State::Reserved>() ||
            !found->second.handoffAuthorizationID)
            throw invalidHandoffRequest("Browser handoff grant was not reserved by this request");
        if (!connectionReceipt.isCanonicalExecutionTarget())
            throw invalidHandoffRequest("Browser handoff target receipt is not canonical");
        std::string bundleDigest = canonicalDigest(receiptBundle);
        std::string targetDigest = canonicalDigest(connectionReceipt);
        Grant& grant = found->second;
        grant.receiptBundleSHA256 = std::move(bundleDigest);
        grant.connectionReceipt = connectionReceipt;
        grant.targetReceiptSHA256 = std::move(targetDigest);
        grant.expiresAtUnixMilliseconds =
            clampedExpiry(receiptBundle.receipt.payload.completedAtUnixMilliseconds(), lifetimeMilliseconds_);
        grant.state = State::pending();
    });
}

bool TovikBridgeBrowserHandoffGrantRegistry::holdsGrantsOrUnsettledSessions() const {
    return platform::MainActor::run([&] {
        return !grants_.empty() || !settlingBootstrapSessionIDs_.empty() ||
               !pendingCleanupSessionIDs_.empty();
    });
}

TovikBridgeErrorEnvelope TovikBridgeBrowserHandoffGrantRegistry::sessionError(TovikBridgeErrorCode code,
                                                                              std::string context,
                                                                              std::string message) {
    return TovikBridgeErrorEnvelope(code, std::move(message), std::nullopt, std::nullopt, std::nullopt,
                                    std::move(context), false);
}

TovikBridgeOperationTargetReceipt
TovikBridgeBrowserHandoffGrantRegistry::operationTarget(const TovikBridgeBrowserConnectionReceipt& receipt) {
    PLATFORM_PRECONDITION(receipt.isCanonicalExecutionTarget(),
                          "a handoff target receipt must be a canonical execution target");
    if (!receipt.processIdentifier())
        return TovikBridgeOperationTargetReceipt::browser(receipt);
    return TovikBridgeOperationTargetReceipt::process(automation::ApplicationProcessIdentity{
        *receipt.processIdentifier(), *receipt.processStartIdentity()});
}

bool TovikBridgeBrowserHandoffGrantRegistry::mayTransfer(const TovikBridgeBrowserSessionCaller& from,
                                                         const TovikBridgeBrowserSessionCaller& to,
                                                         const TovikBridgeBrowserHandoffCallerTrust& trust) {
    return from.effectiveUserIdentifier == to.effectiveUserIdentifier &&
           from.effectiveUserIdentifier == trust.hostEffectiveUserIdentifier &&
           from.bundleIdentifier == to.bundleIdentifier &&
           from.bundleIdentifier == TovikBridgeConstants::cliBundleIdentifier &&
           from.teamIdentifier == to.teamIdentifier && trust.releaseTeamIDs.contains(from.teamIdentifier) &&
           from.process.codeSignatureHash == to.process.codeSignatureHash;
}

const platform::UUID& TovikBridgeBrowserHandoffGrantRegistry::zeroID() {
    static const platform::UUID zero{};
    return zero;
}

std::int64_t TovikBridgeBrowserHandoffGrantRegistry::clampedExpiry(std::int64_t start,
                                                                   std::int64_t milliseconds) {
    if (const auto sum = platform::checkedAdd(start, milliseconds))
        return *sum;
    return milliseconds > 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
}

std::string
TovikBridgeBrowserHandoffGrantRegistry::canonicalDigest(const TovikBridgeOperationReceiptBundle& bundle) {
    return TovikBridgeOperationReceiptCoding::sha256(
        TovikBridgeOperationReceiptCoding::canonicalData(bundle));
}

std::string
TovikBridgeBrowserHandoffGrantRegistry::canonicalDigest(const TovikBridgeBrowserConnectionReceipt& receipt) {
    return TovikBridgeOperationReceiptCoding::sha256(
        TovikBridgeOperationReceiptCoding::canonicalData(receipt));
}

std::optional<TovikBridgeBrowserHandoffGrantRegistry::ClaimedSession>
TovikBridgeBrowserHandoffGrantRegistry::claimedSession(const State& state) {
    if (const auto* succeeded = state.as<State::Succeeded>())
        return ClaimedSession{succeeded->claim, succeeded->response};
    if (const auto* pending = state.as<State::CleanupPending>())
        return ClaimedSession{pending->claim, pending->response};
    return std::nullopt;
}

std::map<platform::UUID, TovikBridgeBrowserHandoffGrantRegistry::Grant>::iterator
TovikBridgeBrowserHandoffGrantRegistry::sessionGrant(const platform::UUID& sessionID) {
    const auto grantID = sessionGrantIDs_.find(sessionID);
    return grantID == sessionGrantIDs_.end() ? grants_.end() : grants_.find(grantID->second);
}

std::optional<platform::UUID>
TovikBridgeBrowserHandoffGrantRegistry::endGrant(std::map<platform::UUID, Grant>::iterator grant) {
    const Grant ended = std::move(grant->second);
    grants_.erase(grant);
    const bool unclaimed = ended.state.is<State::Reserved>() || ended.state.is<State::Pending>();
    // A claimed grant let go of its authorisation when its bootstrap succeeded.
    const bool attached = unclaimed || ended.state.is<State::InFlight>();
    if (!ended.handoffAuthorizationID || !attached)
        return std::nullopt;
    handoffAuthorizationIDs_.erase(*ended.handoffAuthorizationID);
    if (!unclaimed)
        return std::nullopt;
    return ended.handoffAuthorizationID;
}

platform::Task<void>
TovikBridgeBrowserHandoffGrantRegistry::discardAuthorization(const platform::UUID& authorizationID) const {
    // A registry without a provider has nobody to tell.
    return startMainActorTask<void>([provider = provider_, authorizationID] {
        if (provider)
            provider->discardBrowserConnectionHandoffAuthorization(authorizationID);
    });
}

bool TovikBridgeBrowserHandoffGrantRegistry::admitsNewGrant() const {
    std::set<platform::UUID> unsettled = settlingBootstrapSessionIDs_;
    unsettled.insert(pendingCleanupSessionIDs_.begin(), pendingCleanupSessionIDs_.end());
    const auto used = static_cast<std::int64_t>(grants_.size() + unsettled.size());
    return used < capacity_;
}

} // namespace tovik::bridge
