/*
 * Checks that all snapshot ids carried by a publication agree with the id it is stored under,
 * throwing at the first that does not. It only compares its arguments and changes nothing.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"

#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::automation {

void SnapshotPublicationBinding::validate(const std::string& snapshotId,
                                          const std::optional<ElementDetectionResult>& detectionResult,
                                          const std::optional<CaptureCoordinateContext>& captureCoordinateContext) {
    // Runs first so that a malformed id is reported as such, even when the other arguments repeat
    // it faithfully.
    if (!SnapshotReference::make(snapshotId))
        throw SnapshotError::invalidSnapshotReference(snapshotId);
    if (detectionResult && detectionResult->snapshotId != snapshotId)
        throw SnapshotError::storageError("Detection result snapshot '" + detectionResult->snapshotId +
                                          "' does not match owned snapshot '" + snapshotId + "'");
    // A context without a reference id makes no claim about a snapshot and passes.
    if (captureCoordinateContext && captureCoordinateContext->referenceID &&
        *captureCoordinateContext->referenceID != snapshotId)
        throw SnapshotError::storageError("Capture coordinate reference '" + *captureCoordinateContext->referenceID +
                                          "' does not match owned snapshot '" + snapshotId + "'");
    // The result carries its own context, which can disagree even when its `snapshotId` matches:
    // id A with a nested reference to B passes the checks above and is refused here.
    if (detectionResult) {
        const auto& context = detectionResult->metadata.captureCoordinateContext;
        if (context && context->referenceID && *context->referenceID != snapshotId)
            throw SnapshotError::storageError("Detection coordinate reference '" + *context->referenceID +
                                              "' does not match owned snapshot '" + snapshotId + "'");
    }
}

} // namespace tovik::automation
