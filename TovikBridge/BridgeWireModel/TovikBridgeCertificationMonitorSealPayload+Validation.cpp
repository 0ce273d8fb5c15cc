// Whether a monitor seal is an acceptable account of the run it answers: bound to the request
// and the authenticated producer, its actors distinct and well formed, its course, samples,
// crash evidence and restoration clean, and its commitments and receipt equal to the values
// recomputed here. Pure: reads two values, keeps nothing.
#include <cmath>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;
namespace sealValidation = TovikBridgeCertificationValidation;

namespace {

// This is 2^53 - 1, up to which a double holds every integer exactly. Start identities and
// clipboard counts are kept within it.
constexpr std::uint64_t monitorSealSafeInteger = 9007199254740991ULL;
// Bounds x and y on both sides of zero, and width and height from above; the limit itself is
// accepted.
constexpr double monitorSealCoordinateLimit = 10'000'000;

[[noreturn]] void refuseMonitorSeal(const char* subject) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(subject);
}

// A process is known by identifier and start together, because the system can hand an identifier
// out again after a process ends.
bool isSameProcess(std::int32_t leftIdentifier, std::uint64_t leftStart, std::int32_t rightIdentifier,
                   std::uint64_t rightStart) {
    return leftIdentifier == rightIdentifier && leftStart == rightStart;
}

} // namespace

bool MonitorSeal::isSafeText(std::string_view text, std::int64_t maximumBytes) {
    return sealValidation::isSafeIdentifier(text, maximumBytes);
}

// Absent text passes, so a caller that needs at least one of several texts must ask for that
// separately, as validateForegroundPlan does.
bool MonitorSeal::isSafeOptionalText(const std::optional<std::string>& text, std::int64_t maximumBytes) {
    return !text || isSafeText(*text, maximumBytes);
}

void MonitorSeal::validateSource(const Source& source,
                                 const TovikBridgeCertificationPayloadValidationContext& context) {
    // The producer's commit and executable hash must match the context and also be well formed, so
    // two equal but malformed values do not pass. The monitor and coordinator hashes have no
    // counterpart in the context, and only their form is checked here.
    const bool valid = source.producerSourceCommit == context.producer.sourceCommit &&
                       source.producerExecutableSHA256 == context.producer.executableSHA256 &&
                       sealValidation::isLowerHex(source.producerSourceCommit, 40) &&
                       sealValidation::isLowerHex(source.producerExecutableSHA256, 64) &&
                       sealValidation::isLowerHex(source.monitorSourceSHA256, 64) &&
                       sealValidation::isLowerHex(source.coordinatorSourceSHA256, 64);
    if (!valid)
        refuseMonitorSeal("certification monitor seal source identity");
}

void MonitorSeal::validateProcess(const ProcessIdentity& process) {
    const bool valid = process.processIdentifier >= 1 && process.processStartIdentity >= 1 &&
                       process.processStartIdentity <= monitorSealSafeInteger &&
                       sealValidation::isLowerHex(process.codeSignatureHash, 40);
    if (!valid)
        refuseMonitorSeal("certification monitor seal process generation");
}

void MonitorSeal::validateTarget(const WindowTarget& target) {
    const Bounds& bounds = target.bounds;
    // NaN and infinity are ruled out by name, so the range checks below deal with ordinary
    // numbers.
    const bool finite = std::isfinite(bounds.x) && std::isfinite(bounds.y) && std::isfinite(bounds.width) &&
                        std::isfinite(bounds.height);
    // The origin may be negative, as for a window on a display left of the main one, but the size
    // must be above zero: x = -1920 passes and width = 0 does not.
    const bool valid = target.processIdentifier >= 1 && target.processStartIdentity >= 1 &&
                       target.processStartIdentity <= monitorSealSafeInteger && target.windowID != 0 &&
                       finite && std::abs(bounds.x) <= monitorSealCoordinateLimit &&
                       std::abs(bounds.y) <= monitorSealCoordinateLimit && bounds.width > 0 &&
                       bounds.width <= monitorSealCoordinateLimit && bounds.height > 0 &&
                       bounds.height <= monitorSealCoordinateLimit;
    if (!valid)
        refuseMonitorSeal("certification monitor seal window target");
}

// The sentinel window must be the frontmost one in the sample. A clipboard count of 0 is valid,
// unlike the identifiers, which start at 1.
void MonitorSeal::validateSample(const MonitorSample& sample, const WindowTarget& sentinel) {
    const bool valid = sample.frontmostProcessIdentifier == sentinel.processIdentifier &&
                       sample.frontmostWindowID == sentinel.windowID && sample.clipboardChangeCount >= 0 &&
                       static_cast<std::uint64_t>(sample.clipboardChangeCount) <= monitorSealSafeInteger &&
                       sealValidation::isLowerHex(sample.clipboardDigest, 64);
    if (!valid)
        refuseMonitorSeal("certification monitor seal sentinel sample");
}

// The plan describes a value that should change during the run, and the observer that sees it
// change must be a process of its own.
void MonitorSeal::validateForegroundPlan(const ForegroundPlan& plan, const Evidence& evidence,
                                         const std::optional<std::string>& makerTeamID) {
    validateProcess(plan.observer);
    validateTarget(plan.target);
    // The marker ends in the execution nonce, so the expected hash below belongs to this run and a
    // plan made for another nonce fails.
    const std::string marker =
        std::string(TovikBridgeCertificationConstants::foregroundPostconditionMarkerPrefix) +
        evidence.executionNonce;
    const auto isObserver = [&plan](const ProcessIdentity& process) {
        return isSameProcess(plan.observer.processIdentifier, plan.observer.processStartIdentity,
                             process.processIdentifier, process.processStartIdentity);
    };
    const SemanticElement& element = plan.semanticElement;
    // The expected hash is recomputed from the marker, and the baseline hash must differ from it,
    // otherwise the value would have matched before anything happened. makerTeamID is tested
    // before it is read, so a missing team refuses the plan. The element needs an identifier or a
    // title, as a role alone is not enough.
    const bool valid =
        plan.requestMarker == marker &&
        plan.expectedValueSHA256 == TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(marker)) &&
        sealValidation::isLowerHex(plan.baselineValueSHA256, 64) &&
        plan.baselineValueSHA256 != plan.expectedValueSHA256 && plan.target == evidence.foregroundTarget &&
        !isObserver(evidence.foregroundController) && !isObserver(evidence.monitorProcess) &&
        plan.observerBuild.signingIdentifier ==
            TovikBridgeConstants::certificationControllerBundleIdentifier &&
        makerTeamID && plan.observerBuild.teamIdentifier == *makerTeamID &&
        sealValidation::isLowerHex(plan.observerBuild.sourceCommit, 40) &&
        sealValidation::isLowerHex(plan.observerBuild.executableSHA256, 64) &&
        isSafeText(element.role, 256) && isSafeOptionalText(element.identifier, 1024) &&
        isSafeOptionalText(element.title, 1024) && (element.identifier || element.title);
    if (!valid)
        refuseMonitorSeal("certification monitor seal foreground semantic plan");
}

// Returns normally only when every rule holds, and throws at the first one that does not. The
// order matters: identities and windows are checked before the parts compared with them, and the
// digests come last. Without a makerTeamID no seal passes, because the foreground plan requires
// one.
void MonitorSeal::validate(const TovikBridgeCertificationPayloadValidationContext& context,
                           const std::optional<std::string>& makerTeamID) const {
    const Evidence& account = evidence;
    const ProcessIdentity& monitor = account.monitorProcess;
    const ProcessIdentity& controller = account.foregroundController;
    const WindowTarget& sentinel = account.sentinel;
    const WindowTarget& target = account.foregroundTarget;

    // Nonce and instance must equal those of the request and also be well formed, so a malformed
    // request cannot be answered by repeating it.
    if (!(schemaVersion == 1 && account.schemaVersion == 1 &&
          account.executionNonce == context.request.executionNonce &&
          account.monitorInstanceID == context.request.monitorInstanceID &&
          sealValidation::isLowerHex(account.executionNonce, 64) &&
          sealValidation::isVersion4(account.monitorInstanceID))) {
        refuseMonitorSeal("certification monitor seal run identity");
    }
    validateSource(account.source, context);
    validateProcess(monitor);
    validateProcess(controller);
    // The process that delivered the seal must be the monitor the evidence describes, down to its
    // code signature, so one process cannot hand in another's account.
    if (!(context.producer.processIdentifier == monitor.processIdentifier &&
          context.producer.processStartIdentity == monitor.processStartIdentity &&
          context.producer.codeSignatureHash == monitor.codeSignatureHash)) {
        refuseMonitorSeal("certification monitor seal monitor process identity");
    }
    validateTarget(sentinel);
    validateTarget(target);
    const auto isWindowProcess = [](const ProcessIdentity& process, const WindowTarget& window) {
        return isSameProcess(process.processIdentifier, process.processStartIdentity,
                             window.processIdentifier, window.processStartIdentity);
    };
    // Monitor and controller must differ in process identifier alone, while the other pairs are
    // compared by identifier and start. Monitor 50 with start 7 and controller 50 with start 9 are
    // refused, but a sentinel of process 50 with start 9 would count as distinct from that
    // monitor.
    if (monitor.processIdentifier == controller.processIdentifier || isWindowProcess(monitor, sentinel) ||
        isWindowProcess(monitor, target) || isWindowProcess(controller, target) ||
        isWindowProcess(controller, sentinel) ||
        isSameProcess(target.processIdentifier, target.processStartIdentity, sentinel.processIdentifier,
                      sentinel.processStartIdentity)) {
        refuseMonitorSeal("certification monitor seal distinct monitor actors");
    }
    validateForegroundPlan(account.foregroundPlan, account, makerTeamID);
    validateProducerSets(account.producerSets, account);
    // The heartbeats are compared with the commitments the evidence carries. Those are recomputed
    // further down, and only both checks together tie the heartbeats to the actual content.
    validateFences(account.fences, account);
    validateSample(account.baselineSample, sentinel);
    validateSample(account.finalSample, sentinel);
    // The count is compared as well as the digest, so a clipboard that was changed and then put
    // back is still noticed when its count moved on.
    if (!(account.baselineSample.clipboardChangeCount == account.finalSample.clipboardChangeCount &&
          account.baselineSample.clipboardDigest == account.finalSample.clipboardDigest &&
          account.violationRecords.empty() && account.contaminationRecords.empty())) {
        refuseMonitorSeal("certification monitor seal clean monitor interval");
    }
    validateCrashEvidence(account.crashEvidence);
    validateRestoration(account.restoration, account);
    // The form is checked before anything is hashed, then both values are recomputed from the
    // evidence. The history commitment also covers the carried baseline commitment, so an altered
    // baseline value fails on both counts.
    if (!(sealValidation::isLowerHex(account.baselineCommitmentSHA256, 64) &&
          sealValidation::isLowerHex(account.historyCommitmentSHA256, 64)) ||
        baselineCommitment(account) != account.baselineCommitmentSHA256 ||
        historyCommitment(account) != account.historyCommitmentSHA256) {
        refuseMonitorSeal("certification monitor seal derived monitor commitments");
    }
    // The receipt comes last because its digest covers the whole evidence, including the two
    // commitments just confirmed. The digest is stored in the receipt, outside the evidence, so it
    // does not have to cover itself.
    if (!(sealReceipt.schemaVersion == 1 && sealReceipt.executionNonce == account.executionNonce &&
          sealReceipt.monitorInstanceID == account.monitorInstanceID &&
          sealValidation::isLowerHex(sealReceipt.evidenceSHA256, 64)) ||
        sealReceipt.evidenceSHA256 != evidenceDigest(account)) {
        refuseMonitorSeal("certification monitor seal derived monitor seal receipt");
    }
}

} // namespace tovik::bridge
