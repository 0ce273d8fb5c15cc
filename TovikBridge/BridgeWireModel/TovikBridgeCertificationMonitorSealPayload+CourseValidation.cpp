// The fixed course of a sealed run: three producer sets (baseline, grant, revoke) and six
// fences whose heartbeats show the state each checkpoint requires, with clocks that move
// forward together.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;

namespace {

// This is 2^53 - 1, the top of the range in which a double holds every integer exactly, so a JSON
// reader that keeps numbers as doubles still reads these values unchanged.
constexpr std::uint64_t monitorCourseSafeInteger = 9007199254740991ULL;
// Two seconds, allowed in either direction for one step between neighbouring fences, not for the
// run as a whole.
constexpr std::int64_t monitorCourseClockDriftMicroseconds = 2'000'000;

bool isMonitorCourseSafe(std::uint64_t value) {
    return value >= 1 && value <= monitorCourseSafeInteger;
}
// The lower bound is tested before the cast, so a negative value is refused before it could turn
// into a large unsigned one.
bool isMonitorCourseSafe(std::int64_t value) {
    return value >= 1 && static_cast<std::uint64_t>(value) <= monitorCourseSafeInteger;
}

// Throws and does not return, so the checks after a refusal can rely on the refused condition
// being false.
[[noreturn]] void refuseMonitorCourse(const char* subject) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(subject);
}

// Process id, then start identity, then the role's raw value.
bool precedesInProducerOrder(const MonitorSeal::AllowedProducer& left,
                             const MonitorSeal::AllowedProducer& right) {
    // The role is the last key, so two entries for the same process and start still have a fixed
    // order and stay next to each other.
    return std::make_tuple(left.processIdentifier, left.processStartIdentity, platform::rawValue(left.role)) <
           std::make_tuple(right.processIdentifier, right.processStartIdentity,
                           platform::rawValue(right.role));
}

// What one checkpoint demands of its heartbeat. The last flag selects which commitment the
// heartbeat must carry: the history commitment when true, the baseline commitment when false.
struct MonitorCourseFenceRow {
    MonitorSeal::FenceName name;
    std::uint64_t revision;
    MonitorSeal::MonitorPhase phase;
    bool foregroundActive;
    bool foregroundActivityExpected;
    bool carriesHistoryCommitment;
};

using FenceName = MonitorSeal::FenceName;
using Phase = MonitorSeal::MonitorPhase;
// The order of the rows is the required order of the fences, and validateFences also refers to
// positions 2 and 3 directly, so moving or inserting a row means changing that code too. The
// revisions follow the producer sets: 1 for baseline, 2 for grant, 3 for revoke. Only
// operationsComplete expects foreground activity, and only finalStable can carry the history
// commitment, which covers the fences themselves.
constexpr std::array<MonitorCourseFenceRow, 6> monitorCourseFences{{
    {FenceName::baselineStable, 1, Phase::setup, false, false, false},
    {FenceName::grantStable, 2, Phase::setup, true, false, false},
    {FenceName::operationsStart, 2, Phase::running, true, false, false},
    {FenceName::operationsComplete, 2, Phase::running, true, true, false},
    {FenceName::revokeStable, 3, Phase::running, false, false, false},
    {FenceName::finalStable, 3, Phase::complete, false, false, true},
}};

} // namespace

// Checks one set on its own against the revision and foreground state the caller expects. How the
// three sets relate to one another is left to validateProducerSets.
void MonitorSeal::validateProducerSet(const ProducerSet& set, const Evidence& evidence,
                                      std::uint64_t revision, bool active) {
    const auto& producers = set.producers;
    // The set must repeat the run's nonce and monitor instance, which ties it to this evidence,
    // and must hold 1 to 64 producers in the fixed order. The loop that follows needs that order.
    bool valid = set.revision == revision && set.executionNonce == evidence.executionNonce &&
                 set.monitorInstanceID == evidence.monitorInstanceID && !producers.empty() &&
                 producers.size() <= 64 &&
                 std::is_sorted(producers.begin(), producers.end(), precedesInProducerOrder);
    // Roles are left out of this comparison. Process 40 with start 7 listed once as bridge and
    // once as foregroundController is refused, while process 40 with starts 7 and 9 counts as two
    // generations and passes.
    for (std::size_t index = 1; valid && index < producers.size(); ++index) {
        // Sorted, so a repeated generation sits next to its twin.
        valid = !(producers[index].processIdentifier == producers[index - 1].processIdentifier &&
                  producers[index].processStartIdentity == producers[index - 1].processStartIdentity);
    }
    valid = valid && std::all_of(producers.begin(), producers.end(), [](const AllowedProducer& producer) {
                return producer.processIdentifier >= 1 && isMonitorCourseSafe(producer.processStartIdentity);
            });
    // An active set must name exactly the evidence's foreground target, and an absent target
    // compares unequal to it. An inactive set must name no target at all, so a leftover one is
    // refused.
    valid =
        valid && set.foreground.active == active &&
        (active ? set.foreground.target == evidence.foregroundTarget : !set.foreground.target.has_value());
    if (!valid)
        refuseMonitorCourse("certification monitor seal producer set");
}

// Each set is checked alone first, then the three are compared: the grant must add the foreground
// controller and nothing else, and the revoke must bring back the baseline list exactly.
void MonitorSeal::validateProducerSets(const ProducerSets& sets, const Evidence& evidence) {
    validateProducerSet(sets.baseline, evidence, 1, false);
    validateProducerSet(sets.grant, evidence, 2, true);
    validateProducerSet(sets.revoke, evidence, 3, false);
    // Builds the one grant list that is acceptable, instead of searching the given list for
    // differences.
    std::vector<AllowedProducer> expectedGrant = sets.baseline.producers;
    expectedGrant.push_back({evidence.foregroundController.processIdentifier,
                             evidence.foregroundController.processStartIdentity,
                             ProducerRole::foregroundController});
    // The sort puts the controller where the fixed order wants it, so plain equality is enough
    // later. With baseline processes 10 and 50 and controller 30, the expected list is 10, 30, 50.
    std::stable_sort(expectedGrant.begin(), expectedGrant.end(), precedesInProducerOrder);
    const auto controller = evidence.foregroundController.processIdentifier;
    const bool history = sets.revoke.producers == sets.baseline.producers &&
                         sets.grant.producers == expectedGrant &&
                         std::all_of(sets.baseline.producers.begin(), sets.baseline.producers.end(),
                                     [controller](const AllowedProducer& producer) {
                                         // The controller's process identifier may not appear in
                                         // the baseline even with another start identity, which is
                                         // stricter than the generation check in
                                         // validateProducerSet.
                                         return producer.role == ProducerRole::bridge &&
                                                producer.processIdentifier != controller;
                                     });
    if (!history)
        refuseMonitorCourse("certification monitor seal grant and revoke producer history");
}

void MonitorSeal::validateFences(const std::vector<Fence>& fences, const Evidence& evidence) {
    // The count is settled first, since the loop indexes the table by fence position and the last
    // check reads fences 2 and 3 without testing that they exist.
    if (fences.size() != monitorCourseFences.size())
        refuseMonitorCourse("certification monitor seal six monitor fences");
    for (std::size_t index = 0; index < fences.size(); ++index) {
        const MonitorCourseFenceRow& row = monitorCourseFences[index];
        if (fences[index].name != row.name)
            refuseMonitorCourse("certification monitor seal ordered monitor fences");
        // The expected commitment is the one carried in the evidence and is compared here as text
        // only. That it matches the recomputed value is established later, in validate.
        validateHeartbeat(fences[index].heartbeat, evidence,
                          {row.revision, row.phase, row.foregroundActive, row.foregroundActivityExpected,
                           row.carriesHistoryCommitment ? evidence.historyCommitmentSHA256
                                                        : evidence.baselineCommitmentSHA256});
        // The first fence has no predecessor. For the others the step is examined only after both
        // heartbeats have passed on their own.
        if (index > 0)
            validateClockStep(fences[index - 1].heartbeat, fences[index].heartbeat);
    }
    // Between operationsStart and operationsComplete the wall clock must really advance.
    // validateClockStep accepts equal wall times, so two readings of 5000 pass there and are
    // refused here.
    if (!(fences[2].heartbeat.wallClockMilliseconds < fences[3].heartbeat.wallClockMilliseconds))
        refuseMonitorCourse("certification monitor seal foreground activity interval");
}

// Works in two stages: first the conditions for a settled, uncontaminated heartbeat, then the
// foreground activity, which must be fully present or fully absent depending on the fence.
void MonitorSeal::validateHeartbeat(const Heartbeat& heartbeat, const Evidence& evidence,
                                    const HeartbeatExpectation& expectation) {
    const auto& sources = heartbeat.attributedForegroundSourceProcessIdentifiers;
    // The heartbeat must itself be the last clean one, with no retries and nothing pending.
    // Revision, phase and foreground state come from the fence's row, so a clean heartbeat at the
    // wrong checkpoint is refused too.
    bool stable =
        isMonitorCourseSafe(heartbeat.sequence) && isMonitorCourseSafe(heartbeat.monotonicMicroseconds) &&
        isMonitorCourseSafe(heartbeat.wallClockMilliseconds) &&
        heartbeat.lastCleanSequence == heartbeat.sequence && heartbeat.contaminationRetries == 0 &&
        !heartbeat.contaminationBlocked && heartbeat.inputAttributionAvailable &&
        heartbeat.allowedProducerRevision == expectation.allowedProducerRevision &&
        heartbeat.phase == expectation.phase && heartbeat.pendingActivationCount == 0 &&
        !heartbeat.pendingFocusedWindowChange && isMonitorCourseSafe(heartbeat.authorizationEpoch) &&
        !heartbeat.transitionAcknowledged && heartbeat.foregroundActive == expectation.foregroundActive;
    if (stable) {
        // The reported target must agree with the expected state both ways. Without a process
        // there must be no window either and the fence must be inactive; with one, the fence must
        // be active and both identifiers must match the evidence's target.
        if (!heartbeat.foregroundTargetProcessIdentifier) {
            stable = !expectation.foregroundActive && !heartbeat.foregroundTargetWindowID;
        } else {
            stable =
                expectation.foregroundActive &&
                *heartbeat.foregroundTargetProcessIdentifier == evidence.foregroundTarget.processIdentifier &&
                heartbeat.foregroundTargetWindowID == evidence.foregroundTarget.windowID;
        }
    }
    // The count is known to be non-negative before it is cast. The adjacent search looks for a
    // neighbour pair that does not rise, so 12, 15 passes while 12, 12 and 15, 12 are refused. An
    // empty source list passes here and is judged below.
    stable =
        stable && heartbeat.attributedForegroundEventCount >= 0 &&
        static_cast<std::uint64_t>(heartbeat.attributedForegroundEventCount) <= monitorCourseSafeInteger &&
        std::all_of(sources.begin(), sources.end(), [](std::int32_t source) { return source >= 1; }) &&
        std::adjacent_find(sources.begin(), sources.end(), std::greater_equal<>()) == sources.end() &&
        heartbeat.executionNonce == evidence.executionNonce &&
        heartbeat.monitorInstanceID == evidence.monitorInstanceID &&
        heartbeat.historyCommitmentSHA256 == expectation.historyCommitmentSHA256;
    if (!stable)
        refuseMonitorCourse("certification monitor seal stable clean monitor heartbeat");
    // Where activity is expected, the controller must be its only source: a list holding the
    // controller and one more process is refused, as is a zero count. At the other fences the
    // count, the list and the observed flag must all be empty.
    if (expectation.foregroundActivityExpected) {
        const bool attributed =
            heartbeat.attributedForegroundEventCount != 0 &&
            sources == std::vector<std::int32_t>{evidence.foregroundController.processIdentifier} &&
            heartbeat.foregroundActivityObserved;
        if (!attributed)
            refuseMonitorCourse("certification monitor seal foreground activity attribution");
    } else if (heartbeat.attributedForegroundEventCount != 0 || !sources.empty() ||
               heartbeat.foregroundActivityObserved) {
        refuseMonitorCourse("certification monitor seal inactive monitor fence");
    }
}

void MonitorSeal::validateClockStep(const Heartbeat& previous, const Heartbeat& current) {
    // Sequence, epoch and monotonic clock must strictly rise, while the wall clock may stand
    // still. This has to come before the subtraction below, where an unsigned monotonic value that
    // went backwards would wrap to a huge number.
    if (!(current.sequence > previous.sequence && current.authorizationEpoch > previous.authorizationEpoch &&
          current.monotonicMicroseconds > previous.monotonicMicroseconds &&
          current.wallClockMilliseconds >= previous.wallClockMilliseconds)) {
        refuseMonitorCourse("certification monitor seal monotonic monitor fence order");
    }
    // Within a run both heartbeats passed the safe-range rule (1 to 2^53 - 1) and move forward,
    // so the wall step is below 2^53 and its microseconds below 2^63. The arithmetic is checked
    // all the same, so a step handed in from elsewhere is refused rather than wrapped.
    const auto monotonicElapsed =
        platform::narrow<std::int64_t>(current.monotonicMicroseconds - previous.monotonicMicroseconds);
    const auto wallElapsed =
        platform::checkedSubtract(current.wallClockMilliseconds, previous.wallClockMilliseconds);
    // Wall time is in milliseconds and monotonic time in microseconds, so the wall step is
    // multiplied by 1000 before the two are compared. A failed step leaves an empty value that is
    // passed along.
    const auto wallMicroseconds =
        wallElapsed ? platform::checkedMultiply(*wallElapsed, std::int64_t{1000}) : std::nullopt;
    const auto difference = monotonicElapsed && wallMicroseconds
                                ? platform::checkedSubtract(*monotonicElapsed, *wallMicroseconds)
                                : std::nullopt;
    // An empty difference counts as out of range. With 5,000,000 monotonic microseconds, a wall
    // step of 4,000 ms differs by 1,000,000 and passes, while 2,999 ms differs by 2,001,000 and is
    // refused. Exactly 2,000,000 still passes.
    const bool withinDrift = difference && *difference >= -monitorCourseClockDriftMicroseconds &&
                             *difference <= monitorCourseClockDriftMicroseconds;
    if (!withinDrift)
        refuseMonitorCourse("certification monitor seal monitor clock drift");
}

} // namespace tovik::bridge
