/*
 * Checks that a monitor seal which breaks a rule is refused under that rule's subject text, and
 * that values just inside a limit are accepted. In the table test each row starts from a freshly
 * built valid seal, applies one change, recomputes the digests unless told otherwise, and passes
 * through sealRefusal, whose result is compared with the expected subject. The second test varies
 * the context, the maker team or the carried baseline commitment instead. The third calls the
 * producer set and clock rules directly, to reach counts and clock values that are awkward to
 * place in a whole run. Rows that expect no subject matter as much as the failing ones, since
 * together they fix both sides of a limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

namespace certification = testing::certification;
using certification::MonitorSeal;
using Role = MonitorSeal::ProducerRole;

// The subject a validation failed with, or nothing when it passed.
std::optional<std::string>
sealRefusal(const MonitorSeal& seal, const TovikBridgeCertificationPayloadValidationContext& context,
            const std::optional<std::string>& team = certification::throwawayTeam) {
    // Only receipt errors are turned into a result. An exception of another type leaves this
    // function and fails the running test, so it cannot pass for a refusal.
    try {
        seal.validate(context, team);
        return std::nullopt;
    } catch (const TovikBridgeOperationReceiptError& error) {
        // A mismatch gives its exact subject. Any other kind of receipt error gives a fixed text
        // that equals none of the subjects below, so a row expecting a subject, or expecting
        // success, fails visibly.
        if (const auto* mismatch = error.as<TovikBridgeOperationReceiptError::ReceiptMismatch>())
            return mismatch->what;
        return "another receipt error";
    }
}

// Baseline producers as given, with the grant and revoke sets that the course derives from them.
void withBaselineProducers(MonitorSeal& seal, std::vector<MonitorSeal::AllowedProducer> producers) {
    // The vector was taken by value, so it can be copied into two sets first and then extended for
    // the third without touching the caller's list.
    auto& sets = seal.evidence.producerSets;
    // The baseline keeps the order it was given. Rows that hand in a duplicate or a descending
    // pair rely on this, because sorting here would repair the fault they are testing.
    sets.baseline.producers = producers;
    sets.revoke.producers = producers;
    // Process 200 with start 2000 is the foreground controller of the built seal. The grant set is
    // the baseline plus this one entry, while revoke equals the baseline again.
    producers.push_back({200, 2000, Role::foregroundController});
    // Sorts by process id and then by start identity, so the controller lands in its place
    // wherever the given ids lie. With 100, 150 and 200/2500 as baseline, 200/2000 goes third,
    // ahead of 200/2500. Role is not part of the order, and entries with equal keys keep their
    // relative order.
    std::stable_sort(producers.begin(), producers.end(), [](const auto& left, const auto& right) {
        return std::tie(left.processIdentifier, left.processStartIdentity) <
               std::tie(right.processIdentifier, right.processStartIdentity);
    });
    sets.grant.producers = producers;
}

// Writes the same list to baseline and final, so the two agree and the rules on the entries
// themselves decide the outcome. The list of new reports is left as it was.
void withCrashEntries(MonitorSeal& seal, const std::vector<MonitorSeal::CrashEntry>& entries) {
    seal.evidence.crashEvidence.baseline = entries;
    seal.evidence.crashEvidence.final = entries;
}

MonitorSeal::CrashEntry crashReport(std::string name, std::int64_t size) {
    // The time is positive and the digest is 64 lower-case hex digits, so a row can spoil the name
    // or size alone. Rows about the time or digest overwrite that field afterwards.
    return {std::move(name), size, 1'700'000'000'000, std::string(64, 'c')};
}

// Turns the hex letters a to f into capitals and leaves digits and other characters alone: for
// 'c', 'c' - 'a' is 2 and 'A' + 2 is 'C'. The bytes a digest stands for stay the same, so a
// refusal shows that its text form counts. A digest made of digits alone would come back
// unchanged.
std::string upperCased(std::string text) {
    for (char& character : text) {
        if (character >= 'a' && character <= 'f')
            character = static_cast<char>(character - 'a' + 'A');
    }
    return text;
}

// The subjects are written out in full instead of being taken from the validator, so a change to
// the wording there shows up as a failing test.
constexpr const char* identitySubject = "certification monitor seal run identity";
constexpr const char* sourceSubject = "certification monitor seal source identity";
constexpr const char* processSubject = "certification monitor seal process generation";
constexpr const char* monitorSubject = "certification monitor seal monitor process identity";
constexpr const char* windowSubject = "certification monitor seal window target";
constexpr const char* actorsSubject = "certification monitor seal distinct monitor actors";
constexpr const char* planSubject = "certification monitor seal foreground semantic plan";
constexpr const char* setSubject = "certification monitor seal producer set";
constexpr const char* historySubject = "certification monitor seal grant and revoke producer history";
constexpr const char* sixSubject = "certification monitor seal six monitor fences";
constexpr const char* orderedSubject = "certification monitor seal ordered monitor fences";
constexpr const char* heartbeatSubject = "certification monitor seal stable clean monitor heartbeat";
constexpr const char* attributionSubject = "certification monitor seal foreground activity attribution";
constexpr const char* inactiveSubject = "certification monitor seal inactive monitor fence";
constexpr const char* orderSubject = "certification monitor seal monotonic monitor fence order";
constexpr const char* driftSubject = "certification monitor seal monitor clock drift";
constexpr const char* intervalSubject = "certification monitor seal foreground activity interval";
constexpr const char* sampleSubject = "certification monitor seal sentinel sample";
constexpr const char* cleanSubject = "certification monitor seal clean monitor interval";
// Crash evidence fails under two subjects: this one covers the prefixes and the comparison of the
// lists, the next one the entries inside a list.
constexpr const char* crashSubject = "certification monitor seal clean crash evidence";
constexpr const char* inventorySubject = "certification monitor seal crash inventory";
constexpr const char* restorationSubject = "certification monitor seal restoration summary";
constexpr const char* commitmentsSubject = "certification monitor seal derived monitor commitments";
constexpr const char* receiptSubject = "certification monitor seal derived monitor seal receipt";

// One row of the table. An empty subject means the changed seal must still validate.
struct SealValidationCase {
    const char* name;
    // Changes the seal; unless `keepsDigests`, every derived digest is recomputed afterwards so
    // the case fails on its own rule only.
    std::function<void(MonitorSeal&)> change;
    std::optional<std::string> subject;
    // Set for rows whose change would be overwritten by the recomputation, such as a spoiled
    // digest, or whose value may have no canonical encoding. The digests then no longer match the
    // evidence, which is harmless as long as the expected rule is judged before the commitments.
    bool keepsDigests = false;
};

TEST(TovikBridgeCertificationMonitorSealValidation, EachRuleFailsWithItsSubjectFirstFailureWinning) {
    const std::string seventh = std::string(64, '7');
    std::vector<SealValidationCase> cases{
        {"the built seal", [](MonitorSeal&) {}, std::nullopt},
        // Run identity and actors.
        {"payload schema 2", [](MonitorSeal& seal) { seal.schemaVersion = 2; }, identitySubject},
        {"evidence schema 2", [](MonitorSeal& seal) { seal.evidence.schemaVersion = 2; }, identitySubject},
        {"another nonce", [](MonitorSeal& seal) { seal.evidence.executionNonce[0] = '9'; }, identitySubject},
        {"bad source and bad sentinel",
         [](MonitorSeal& seal) {
             // Two faults at once: the source text has the wrong length and the sentinel's window
             // id is 0. Expecting the source subject fixes that the source is judged before the
             // window targets.
             seal.evidence.source.monitorSourceSHA256 = "short";
             seal.evidence.sentinel.windowID = 0;
         },
         sourceSubject},
        {"source commit not the producer's",
         [](MonitorSeal& seal) { seal.evidence.source.producerSourceCommit[0] = '0'; }, sourceSubject},
        {"upper-case monitor hash",
         [](MonitorSeal& seal) { seal.evidence.monitorProcess.codeSignatureHash[0] = 'A'; }, processSubject},
        {"controller id 0",
         [](MonitorSeal& seal) { seal.evidence.foregroundController.processIdentifier = 0; }, processSubject},
        {"controller start above the safe range",
         [](MonitorSeal& seal) {
             // This is 2^53, one above 9007199254740991. Up to that bound a double holds every
             // integer exactly, so a larger number could change in a JSON reader that uses
             // doubles. The field is a 64-bit integer and could hold more, so the limit has to be
             // checked.
             seal.evidence.foregroundController.processStartIdentity = 9007199254740992ULL;
         },
         processSubject},
        {"monitor with another hash",
         [](MonitorSeal& seal) { seal.evidence.monitorProcess.codeSignatureHash[0] = '0'; }, monitorSubject},
        {"sentinel x of -10,000,000",
         [](MonitorSeal& seal) { seal.evidence.sentinel.bounds.x = -10'000'000; }, std::nullopt},
        {"sentinel x of 10,000,000.5",
         [](MonitorSeal& seal) { seal.evidence.sentinel.bounds.x = 10'000'000.5; }, windowSubject, true},
        {"sentinel width 0", [](MonitorSeal& seal) { seal.evidence.sentinel.bounds.width = 0; },
         windowSubject},
        {"sentinel width not a number",
         [](MonitorSeal& seal) {
             // JSON has no notation for a value that is not a number, so this row keeps the built
             // digests instead of encoding the seal again.
             seal.evidence.sentinel.bounds.width = std::numeric_limits<double>::quiet_NaN();
         },
         windowSubject, true},
        {"target window id 0", [](MonitorSeal& seal) { seal.evidence.foregroundTarget.windowID = 0; },
         windowSubject, true},
        {"controller with the monitor's id",
         [](MonitorSeal& seal) { seal.evidence.foregroundController.processIdentifier = 100; },
         actorsSubject},
        {"sentinel of the target's process",
         [](MonitorSeal& seal) {
             // Both halves of the target's identity are copied, so the sentinel window and the
             // foreground target belong to one and the same process.
             seal.evidence.sentinel.processIdentifier = 400;
             seal.evidence.sentinel.processStartIdentity = 4000;
         },
         actorsSubject},
        // Foreground plan.
        {"title only",
         [](MonitorSeal& seal) {
             // Together with the next row this shows that identifier and title are alternatives:
             // one of them is enough to name the element, but an element with neither is refused.
             seal.evidence.foregroundPlan.semanticElement.identifier = std::nullopt;
             seal.evidence.foregroundPlan.semanticElement.title = "Name";
         },
         std::nullopt},
        {"neither identifier nor title",
         [](MonitorSeal& seal) { seal.evidence.foregroundPlan.semanticElement.identifier = std::nullopt; },
         planSubject},
        {"256-byte role",
         [](MonitorSeal& seal) { seal.evidence.foregroundPlan.semanticElement.role = std::string(256, 'r'); },
         std::nullopt},
        {"257-byte role",
         [](MonitorSeal& seal) { seal.evidence.foregroundPlan.semanticElement.role = std::string(257, 'r'); },
         planSubject},
        {"role with a NUL",
         [](MonitorSeal& seal) {
             // The explicit length of 8 keeps the zero byte and the five letters after it. Built
             // from the literal alone, the string would end at the zero byte and hold just "AX",
             // and the row would test nothing.
             seal.evidence.foregroundPlan.semanticElement.role = std::string("AX\0Field", 8);
         },
         planSubject},
        {"another run's marker with its own digest",
         [](MonitorSeal& seal) {
             // The marker, its digest and the restoration's copy of the digest are all changed
             // together. The digests therefore agree with each other, and what remains wrong is
             // that the marker does not belong to this run.
             auto& plan = seal.evidence.foregroundPlan;
             plan.requestMarker =
                 std::string(TovikBridgeCertificationConstants::foregroundPostconditionMarkerPrefix) +
                 std::string(64, 'e');
             plan.expectedValueSHA256 =
                 TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(plan.requestMarker));
             seal.evidence.restoration.foregroundPostconditionSHA256 = plan.expectedValueSHA256;
         },
         planSubject},
        {"baseline value equal to expected",
         [](MonitorSeal& seal) {
             // An equal digest before and after would mean that the foreground action changed
             // nothing that can be observed, so the plan must name two different values.
             seal.evidence.foregroundPlan.baselineValueSHA256 =
                 seal.evidence.foregroundPlan.expectedValueSHA256;
         },
         planSubject},
        {"upper-case observer source commit",
         [](MonitorSeal& seal) { seal.evidence.foregroundPlan.observerBuild.sourceCommit[0] = 'A'; },
         planSubject},
        {"observer of another team",
         [](MonitorSeal& seal) { seal.evidence.foregroundPlan.observerBuild.teamIdentifier = "OTHERTEAM1"; },
         planSubject},
        {"observer is the controller",
         [](MonitorSeal& seal) {
             // The observer has to be a process of its own. Here it takes over the controller's id
             // and start identity, so the controller would be confirming its own action.
             seal.evidence.foregroundPlan.observer.processIdentifier = 200;
             seal.evidence.foregroundPlan.observer.processStartIdentity = 2000;
         },
         planSubject},
        {"plan target minimised",
         [](MonitorSeal& seal) { seal.evidence.foregroundPlan.target.isMinimized = false; }, planSubject},
        // Producer sets.
        {"duplicate generation",
         [](MonitorSeal& seal) {
             // The two entries differ in role only. They still count as the same process
             // generation, so a role does not make an entry distinct.
             withBaselineProducers(seal,
                                   {{100, 1000, Role::bridge}, {100, 1000, Role::foregroundController}});
         },
         setSubject},
        {"equal ids in descending start order",
         [](MonitorSeal& seal) {
             // The ids are equal, so the start identity decides the order, and 1600 before 1500 is
             // descending. The next row has the same two entries the other way round and passes.
             withBaselineProducers(seal, {{150, 1600, Role::bridge}, {150, 1500, Role::bridge}});
         },
         setSubject},
        {"same id, other starts, in order",
         [](MonitorSeal& seal) {
             withBaselineProducers(seal, {{150, 1500, Role::bridge}, {150, 1600, Role::bridge}});
         },
         std::nullopt},
        {"baseline with a target",
         [](MonitorSeal& seal) {
             // A baseline set may not name a foreground target, even one that is correct in
             // itself, because foreground access is not active at that point.
             seal.evidence.producerSets.baseline.foreground.target = seal.evidence.foregroundTarget;
         },
         setSubject},
        {"grant target differing only when minimised",
         [](MonitorSeal& seal) { seal.evidence.producerSets.grant.foreground.target->isMinimized = false; },
         setSubject},
        {"controller entry in the bridge role",
         [](MonitorSeal& seal) { seal.evidence.producerSets.grant.producers[2].role = Role::bridge; },
         historySubject},
        {"baseline producer with the controller's id",
         [](MonitorSeal& seal) {
             // Both sets are well ordered: the baseline ends with 200/2500, and the grant holds
             // 200/2000 and then 200/2500. The set rules therefore pass, and the history rule
             // refuses the baseline for already holding the controller's process id, although the
             // start identity is another one.
             withBaselineProducers(
                 seal, {{100, 1000, Role::bridge}, {150, 1500, Role::bridge}, {200, 2500, Role::bridge}});
         },
         historySubject},
        // Fences.
        {"five fences", [](MonitorSeal& seal) { seal.evidence.fences.pop_back(); }, sixSubject},
        {"grant before baseline",
         [](MonitorSeal& seal) { std::swap(seal.evidence.fences[0], seal.evidence.fences[1]); },
         orderedSubject},
        {"equal consecutive wall clocks",
         [](MonitorSeal& seal) {
             // Fences may share a wall clock reading, for example when two fall into the same
             // millisecond. The sequence still has to rise, as a later row shows.
             seal.evidence.fences[1].heartbeat.wallClockMilliseconds =
                 seal.evidence.fences[0].heartbeat.wallClockMilliseconds;
         },
         std::nullopt},
        {"equal operation wall clocks",
         [](MonitorSeal& seal) {
             // Indexes 2 and 3 are the start and the completion of the operations. Equal readings
             // are allowed between other neighbours, but this pair must enclose a real interval,
             // so the same change is refused here.
             seal.evidence.fences[3].heartbeat.wallClockMilliseconds =
                 seal.evidence.fences[2].heartbeat.wallClockMilliseconds;
         },
         intervalSubject},
        {"repeated sequence",
         [](MonitorSeal& seal) {
             auto& heartbeat = seal.evidence.fences[2].heartbeat;
             // The last clean sequence moves along with the sequence, which keeps the heartbeat
             // clean in itself. Changing one alone would leave the two apart and could fail an
             // earlier heartbeat rule instead of the order rule.
             heartbeat.sequence = heartbeat.lastCleanSequence = seal.evidence.fences[1].heartbeat.sequence;
         },
         orderSubject},
        {"drift of exactly 2,000,000 µs",
         [](MonitorSeal& seal) {
             // The monotonic clock advances by 10,000,000 µs and the wall clock by 8,000 ms, which
             // is 8,000,000 µs. The difference is exactly 2,000,000 µs and is still accepted.
             auto& heartbeat = seal.evidence.fences[5].heartbeat;
             heartbeat.monotonicMicroseconds =
                 seal.evidence.fences[4].heartbeat.monotonicMicroseconds + 10'000'000;
             heartbeat.wallClockMilliseconds =
                 seal.evidence.fences[4].heartbeat.wallClockMilliseconds + 8'000;
         },
         std::nullopt},
        {"drift with 7,999 ms",
         [](MonitorSeal& seal) {
             // One millisecond less on the wall clock gives 7,999,000 µs and a drift of 2,001,000
             // µs, the first step beyond the limit that whole milliseconds can express here.
             auto& heartbeat = seal.evidence.fences[5].heartbeat;
             heartbeat.monotonicMicroseconds =
                 seal.evidence.fences[4].heartbeat.monotonicMicroseconds + 10'000'000;
             heartbeat.wallClockMilliseconds =
                 seal.evidence.fences[4].heartbeat.wallClockMilliseconds + 7'999;
         },
         driftSubject},
        {"final fence carrying the baseline commitment",
         [](MonitorSeal& seal) {
             // The final fence has to carry the history commitment, while the five before it carry
             // the baseline one. The digests are kept because recomputing them would put the right
             // value back.
             seal.evidence.fences[5].heartbeat.historyCommitmentSHA256 =
                 seal.evidence.baselineCommitmentSHA256;
         },
         heartbeatSubject, true},
        {"wall clock 0",
         [](MonitorSeal& seal) { seal.evidence.fences[0].heartbeat.wallClockMilliseconds = 0; },
         heartbeatSubject},
        {"repeated attributed source",
         [](MonitorSeal& seal) {
             // The source itself is the expected controller. It is the repetition that is refused,
             // so the list has to be free of duplicates.
             seal.evidence.fences[3].heartbeat.attributedForegroundSourceProcessIdentifiers = {200, 200};
         },
         heartbeatSubject},
        {"no attributed events",
         [](MonitorSeal& seal) { seal.evidence.fences[3].heartbeat.attributedForegroundEventCount = 0; },
         attributionSubject},
        {"activity outside the operations",
         [](MonitorSeal& seal) { seal.evidence.fences[4].heartbeat.foregroundActivityObserved = true; },
         inactiveSubject},
        {"pending activation",
         [](MonitorSeal& seal) { seal.evidence.fences[1].heartbeat.pendingActivationCount = 1; },
         heartbeatSubject},
        {"target window id absent while active",
         [](MonitorSeal& seal) { seal.evidence.fences[2].heartbeat.foregroundTargetWindowID = std::nullopt; },
         heartbeatSubject},
        // Samples and interval.
        {"final sample of another window",
         [](MonitorSeal& seal) { seal.evidence.finalSample.frontmostWindowID = 99; }, sampleSubject},
        {"clipboard change count moved",
         [](MonitorSeal& seal) { seal.evidence.finalSample.clipboardChangeCount = 8; }, cleanSubject},
        {"a violation",
         [](MonitorSeal& seal) {
             // The contents of the record do not matter: a single entry is enough to make the
             // interval unclean. The same holds for the contamination record in the next row.
             seal.evidence.violationRecords.push_back({"k", "e", "a"});
         },
         cleanSubject},
        {"a contamination",
         [](MonitorSeal& seal) {
             seal.evidence.contaminationRecords.push_back({"s", 0, 1, {}, {}});
         },
         cleanSubject},
        // Crash evidence.
        {"33 prefixes",
         [](MonitorSeal& seal) {
             auto& prefixes = seal.evidence.crashEvidence.prefixes;
             // The loop runs on the size of the list, not on the index, because the built seal
             // already holds at least one prefix. The index only keeps the added names different
             // from one another.
             for (int index = 0; prefixes.size() < 33; ++index)
                 prefixes.push_back("p" + std::to_string(index));
         },
         crashSubject},
        {"32 prefixes",
         [](MonitorSeal& seal) {
             // Reaches exactly 32, the largest number of prefixes accepted; the row above goes one
             // further.
             auto& prefixes = seal.evidence.crashEvidence.prefixes;
             for (int index = 0; prefixes.size() < 32; ++index)
                 prefixes.push_back("p" + std::to_string(index));
         },
         std::nullopt},
        {"two equal prefixes",
         [](MonitorSeal& seal) { seal.evidence.crashEvidence.prefixes.push_back("tovik"); }, crashSubject},
        {"prefix with a slash",
         [](MonitorSeal& seal) { seal.evidence.crashEvidence.prefixes.push_back("a/b"); }, crashSubject},
        {"a new report in the final list",
         [](MonitorSeal& seal) {
             // The final list now holds a report that the baseline lacks, while the list of new
             // reports does not mention it. The next row is the reverse: equal lists, but a new
             // report declared.
             seal.evidence.crashEvidence.final.push_back(crashReport("tovik-new.ips", 1));
         },
         crashSubject},
        {"new reports listed",
         [](MonitorSeal& seal) {
             seal.evidence.crashEvidence.newReports.push_back(crashReport("tovik-new.ips", 1));
         },
         crashSubject},
        {"both lists empty", [](MonitorSeal& seal) { withCrashEntries(seal, {}); }, std::nullopt},
        {"a report of 64 MiB",
         [](MonitorSeal& seal) { withCrashEntries(seal, {crashReport("tovik-1", 67'108'864)}); },
         std::nullopt},
        {"a report of 64 MiB and a byte",
         [](MonitorSeal& seal) { withCrashEntries(seal, {crashReport("tovik-1", 67'108'865)}); },
         inventorySubject},
        {"four reports of 64 MiB",
         [](MonitorSeal& seal) {
             // 67,108,864 bytes is 64 MiB, the most a single report may have. Four of them add up
             // to 268,435,456 bytes, or 256 MiB, which is accepted as a total.
             withCrashEntries(seal, {crashReport("tovik-1", 67'108'864), crashReport("tovik-2", 67'108'864),
                                     crashReport("tovik-3", 67'108'864), crashReport("tovik-4", 67'108'864)});
         },
         std::nullopt},
        {"a fifth report of 64 MiB",
         [](MonitorSeal& seal) {
             // Each report is within its own limit, but the five add up to 335,544,320 bytes, so
             // it is the total that refuses this list.
             withCrashEntries(seal, {crashReport("tovik-1", 67'108'864), crashReport("tovik-2", 67'108'864),
                                     crashReport("tovik-3", 67'108'864), crashReport("tovik-4", 67'108'864),
                                     crashReport("tovik-5", 67'108'864)});
         },
         inventorySubject},
        {"names descending",
         [](MonitorSeal& seal) {
             // Names must rise from entry to entry. The next row shows that they must rise
             // strictly, so a repeated name is refused by the same rule.
             withCrashEntries(seal, {crashReport("tovik-2", 1), crashReport("tovik-1", 1)});
         },
         inventorySubject},
        {"a name twice",
         [](MonitorSeal& seal) {
             withCrashEntries(seal, {crashReport("tovik-1", 1), crashReport("tovik-1", 1)});
         },
         inventorySubject},
        {"a name of no prefix",
         [](MonitorSeal& seal) { withCrashEntries(seal, {crashReport("other-1", 1)}); }, inventorySubject},
        {"a name with a space",
         [](MonitorSeal& seal) { withCrashEntries(seal, {crashReport("tovik 1", 1)}); }, inventorySubject},
        {"a negative size", [](MonitorSeal& seal) { withCrashEntries(seal, {crashReport("tovik-1", -1)}); },
         inventorySubject},
        // Without clamping at the low end this sum would run below the smallest value.
        {"sizes that would wrap below the smallest value",
         [](MonitorSeal& seal) {
             withCrashEntries(seal, {crashReport("tovik-1", std::numeric_limits<std::int64_t>::min()),
                                     crashReport("tovik-2", -1), crashReport("tovik-3", -1)});
         },
         inventorySubject},
        {"sizes that would wrap above the largest value",
         [](MonitorSeal& seal) {
             // The largest 64-bit signed value plus 1 cannot be represented, and such an overflow
             // is undefined in C++. The total has to be bounded before or while adding, not
             // afterwards.
             withCrashEntries(seal, {crashReport("tovik-1", std::numeric_limits<std::int64_t>::max()),
                                     crashReport("tovik-2", 1)});
         },
         inventorySubject},
        {"modified at 0",
         [](MonitorSeal& seal) {
             auto report = crashReport("tovik-1", 1);
             report.modifiedAtUnixMilliseconds = 0;
             withCrashEntries(seal, {report});
         },
         inventorySubject},
        {"upper-case report digest",
         [](MonitorSeal& seal) {
             auto report = crashReport("tovik-1", 1);
             report.sha256 = upperCased(report.sha256);
             withCrashEntries(seal, {report});
         },
         inventorySubject},
        // Restoration.
        {"slot of the suffix alone",
         [](MonitorSeal& seal) {
             // The suffix needs a slot name in front of it; alone it names no slot.
             seal.evidence.restoration.backgroundFinalBoundsSlotIDs = {"-final-bounds"};
         },
         restorationSubject},
        {"upper-case slot",
         [](MonitorSeal& seal) {
             seal.evidence.restoration.backgroundFinalBoundsSlotIDs = {"Editor-final-bounds"};
         },
         restorationSubject},
        {"65-byte slot",
         [](MonitorSeal& seal) {
             // The suffix "-final-bounds" is 13 bytes long, so 52 letters make 65 bytes. The next
             // row has 51 letters and reaches exactly 64, which passes.
             seal.evidence.restoration.backgroundFinalBoundsSlotIDs = {std::string(52, 'e') +
                                                                       "-final-bounds"};
         },
         restorationSubject},
        {"64-byte slot",
         [](MonitorSeal& seal) {
             seal.evidence.restoration.backgroundFinalBoundsSlotIDs = {std::string(51, 'e') +
                                                                       "-final-bounds"};
         },
         std::nullopt},
        {"foreground not restored",
         [](MonitorSeal& seal) { seal.evidence.restoration.foregroundRestored = false; }, restorationSubject},
        {"upper-case sentinel digest",
         [](MonitorSeal& seal) {
             auto& restoration = seal.evidence.restoration;
             // The digest is spoiled after the seal was built and the row keeps it that way, since
             // recomputing the derived digests would restore the lower-case form.
             restoration.sentinelSampleSHA256 = upperCased(restoration.sentinelSampleSHA256);
         },
         restorationSubject, true},
        // Commitments and receipt.
        {"upper-case receipt digest",
         [](MonitorSeal& seal) {
             seal.sealReceipt.evidenceSHA256 = upperCased(seal.sealReceipt.evidenceSHA256);
         },
         receiptSubject, true},
        {"receipt schema 2", [](MonitorSeal& seal) { seal.sealReceipt.schemaVersion = 2; }, receiptSubject},
        {"history commitment not recomputed",
         [](MonitorSeal& seal) {
             // The same wrong value goes into the evidence and into the final fence. The fence
             // rules compare the two and find them equal, so only computing the commitment again
             // reveals the fault.
             seal.evidence.historyCommitmentSHA256 = std::string(64, '0');
             seal.evidence.fences[5].heartbeat.historyCommitmentSHA256 = std::string(64, '0');
         },
         commitmentsSubject, true},
    };
    // Adds the rows on either side of the limit for the number of slots. They are generated
    // because their lists are too long to write out.
    for (int count : {64, 65}) {
        cases.push_back({count == 64 ? "64 slots" : "65 slots",
                         [count](MonitorSeal& seal) {
                             // The count is captured by value: this function runs in the loop
                             // further down, when the loop variable it came from no longer exists.
                             auto& slots = seal.evidence.restoration.backgroundFinalBoundsSlotIDs;
                             slots.clear();
                             for (int index = 0; index < count; ++index) {
                                 // Counting from 100 keeps every number at three digits, from
                                 // slot-100 up to slot-164, so the names are distinct and their
                                 // text order is the same as their numeric order.
                                 slots.push_back("slot-" + std::to_string(100 + index) + "-final-bounds");
                             }
                         },
                         count == 64 ? std::nullopt : std::optional<std::string>(restorationSubject)});
    }
    // One context serves all rows; it is constant, so a row cannot influence the next one through
    // it.
    const auto context = certification::sealContext();
    for (const SealValidationCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The seal is built anew for each row, so changes never add up across rows.
        MonitorSeal seal = certification::validSeal(context);
        test.change(seal);
        // Must come after the change, since digests computed before it would not cover the new
        // values, and a row meant to pass would fail on its commitments.
        if (!test.keepsDigests)
            certification::reseal(seal);
        EXPECT_EQ(sealRefusal(seal, context), test.subject);
    }
}

// These cases leave the seal consistent in itself and show that the verdict also depends on what
// it is checked against.
TEST(TovikBridgeCertificationMonitorSealValidation, ContextTeamAndCarriedCommitmentsDecide) {
    const auto context = certification::sealContext();
    const MonitorSeal seal = certification::validSeal(context);
    // A version-1 monitor instance, in request and evidence alike.
    auto versionOne = context;
    // The first digit of the third group is the UUID version, here 1. Since the seal is built from
    // the same context, both sides agree on the id and its version is the remaining reason for
    // refusal.
    versionOne.request.monitorInstanceID = *platform::UUID::make("8D2A6C1E-3F4B-1A5C-9D6E-7F8091A2B3C4");
    EXPECT_EQ(sealRefusal(certification::validSeal(versionOne), versionOne), identitySubject);
    // The evidence answers another request.
    auto otherRequest = context;
    // Only the context changes. The seal was built for the earlier nonce and stays valid for that
    // one.
    otherRequest.request.executionNonce[0] = 'f';
    EXPECT_EQ(sealRefusal(seal, otherRequest), identitySubject);
    // No maker team configured, or another one: the plan's observer cannot be the maker's.
    EXPECT_EQ(sealRefusal(seal, context, std::nullopt), planSubject);
    // The built plan names the team that sealRefusal passes by default, so any other team makes
    // the same plan fail.
    EXPECT_EQ(sealRefusal(seal, context, "OTHERTEAM1"), planSubject);
    // A wrong baseline commitment copied consistently into the first five fences passes the
    // fences and fails the recomputation.
    MonitorSeal wrongBaseline = seal;
    // The second argument replaces the baseline commitment that would otherwise be computed.
    certification::reseal(wrongBaseline, std::string(64, '0'));
    EXPECT_EQ(sealRefusal(wrongBaseline, context), commitmentsSubject);
    MonitorSeal upperBaseline = seal;
    // The right digest in capitals. The fences accept it because they carry the same text, but the
    // recomputed commitment is lower-case and the two are compared as text.
    certification::reseal(upperBaseline, upperCased(seal.evidence.baselineCommitmentSHA256));
    EXPECT_EQ(sealRefusal(upperBaseline, context), commitmentsSubject);
}

TEST(TovikBridgeCertificationMonitorSealValidation, ProducerSetCountsAndClockArithmeticBoundaries) {
    const MonitorSeal seal = certification::validSeal();
    const auto& evidence = seal.evidence;
    // Starts from the built baseline set, so revision, nonce and monitor id stay right and only
    // the number of producers varies. The ids run from 1 to the count with equal start identities,
    // which keeps the order strictly rising.
    const auto setOf = [&evidence](std::int32_t count) {
        MonitorSeal::ProducerSet set = evidence.producerSets.baseline;
        set.producers.clear();
        for (std::int32_t index = 1; index <= count; ++index)
            set.producers.push_back({index, 1, Role::bridge});
        return set;
    };
    // Revision 1 and an inactive foreground are what the baseline set is expected to have. From 1
    // to 64 producers are accepted; the calls below show that 65 and an empty set are refused.
    EXPECT_NO_THROW(MonitorSeal::validateProducerSet(setOf(1), evidence, 1, false));
    EXPECT_NO_THROW(MonitorSeal::validateProducerSet(setOf(64), evidence, 1, false));
    EXPECT_THROW(MonitorSeal::validateProducerSet(setOf(65), evidence, 1, false),
                 TovikBridgeOperationReceiptError);
    EXPECT_THROW(MonitorSeal::validateProducerSet(setOf(0), evidence, 1, false),
                 TovikBridgeOperationReceiptError);
    // The widest step the safe range admits: its microseconds stay below 2^63 and the step is
    // judged as drift, not wrapped.
    MonitorSeal::Heartbeat previous = evidence.fences[0].heartbeat;
    // Both heartbeats come from neighbouring fences of a valid run, so everything but the clocks
    // already fits.
    MonitorSeal::Heartbeat current = evidence.fences[1].heartbeat;
    previous.wallClockMilliseconds = 1;
    // The step is 9007199254740990 ms, or 9,007,199,254,740,990,000 µs. That is below 2^63, which
    // is 9,223,372,036,854,775,808, so the conversion to microseconds still fits a signed 64-bit
    // integer.
    current.wallClockMilliseconds = 9007199254740991;
    try {
        MonitorSeal::validateClockStep(previous, current);
        // Reached only if the step was accepted. Without this line a validator that throws nothing
        // would pass the test unnoticed.
        ADD_FAILURE() << "validated";
    } catch (const TovikBridgeOperationReceiptError& error) {
        EXPECT_EQ(error.as<TovikBridgeOperationReceiptError::ReceiptMismatch>()->what, driftSubject);
    }
    // The drift is judged both ways: the monotonic clock 2 s ahead of the wall clock passes.
    current.wallClockMilliseconds = previous.wallClockMilliseconds + 1;
    // The wall clock moves by 1 ms, or 1,000 µs, and the monotonic clock by 2,001,000 µs, so the
    // drift is exactly 2,000,000 µs. One microsecond more, added below, is refused.
    current.monotonicMicroseconds = previous.monotonicMicroseconds + 2'001'000;
    EXPECT_NO_THROW(MonitorSeal::validateClockStep(previous, current));
    current.monotonicMicroseconds += 1;
    EXPECT_THROW(MonitorSeal::validateClockStep(previous, current), TovikBridgeOperationReceiptError);
    // Steps handed in from outside a run are refused, never wrapped.
    previous.wallClockMilliseconds = std::numeric_limits<std::int64_t>::min();
    current.wallClockMilliseconds = std::numeric_limits<std::int64_t>::max();
    // The distance between these two readings is 2^64 - 1, which no signed 64-bit integer can
    // hold, so the plain subtraction would overflow. The test asks for the receipt error only and
    // leaves the subject open.
    EXPECT_THROW(MonitorSeal::validateClockStep(previous, current), TovikBridgeOperationReceiptError);
}

} // namespace
} // namespace tovik::bridge
