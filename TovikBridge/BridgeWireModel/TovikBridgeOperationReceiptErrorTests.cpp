/*
 * Pins the wording, the equality and one numeric code of the operation receipt error. A table
 * pairs error values with the exact sentence each must render, and one loop checks that sentence
 * together with three optional texts that stay absent. A second test compares values directly, so
 * a difference that does not show in the wording is still caught.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovik::bridge {
namespace {

using Error = TovikBridgeOperationReceiptError;

TEST(TovikBridgeOperationReceiptError, EveryCaseRendersItsDescription) {
    // The unsigned host failures with absent and with empty details expect the same sentence; only
    // non-empty details such as "x" add the suffix " (details: x)". Values passed to the factories
    // are inserted as given, so "/a/b" ends the archive sentence unchanged.
    const std::vector<std::pair<Error, std::string>> cases = {
        {Error::receiptMismatch("the exported verification bundle"),
         "Bridge operation receipt does not match the exported verification bundle"},
        {Error::unsignedHostFailure("click", "timeout", "late", std::nullopt),
         "Bridge host answered the attested click request with an unsigned timeout error instead of a signed "
         "receipt: late"},
        {Error::unsignedHostFailure("click", "timeout", "late", ""),
         "Bridge host answered the attested click request with an unsigned timeout error instead of a signed "
         "receipt: late"},
        {Error::unsignedHostFailure("click", "timeout", "late", "x"),
         "Bridge host answered the attested click request with an unsigned timeout error instead of a signed "
         "receipt: late (details: x)"},
        {Error::unsafeArchive("/a/b"), "Bridge operation receipt archive is unsafe: /a/b"},
        {Error::archiveWriteFailed("disk full"), "Bridge operation receipt archive write failed: disk full"},
        {Error::invalidListenerAttestation(), "Bridge listener attestation is incomplete or malformed"},
        {Error::invalidListenerSignature(), "Bridge listener attestation signature is invalid"},
        {Error::invalidOperationSessionAttestation(),
         "Bridge operation session attestation is incomplete or malformed"},
        {Error::invalidOperationSessionSignature(),
         "Bridge operation session attestation or rollover signature is invalid"},
        {Error::invalidOperationSessionConfiguration(),
         "Bridge operation session capacity and retention limits are invalid"},
        {Error::listenerInstanceMismatch(), "Bridge listener instance changed after handshake"},
        {Error::operationSessionMismatch(), "Bridge operation request does not match its peer-bound session"},
        {Error::operationSessionRegistryExhausted(), "Bridge operation session registry is at capacity"},
        {Error::peerIdentityMismatch(), "Connected Bridge peer does not match the attested process generation"},
        {Error::clientIdentityMismatch(), "Bridge request client identity does not match the connected peer"},
        {Error::replayedRequest(), "Bridge operation request ID was already used by this listener"},
        {Error::invalidOperationSignature(), "Bridge operation receipt signature is invalid"},
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.localizedDescription(), description);
        // The wording lives in the description alone; for the rows above these three are nullopt
        // rather than empty strings.
        EXPECT_EQ(error.failureReason(), std::nullopt);
        EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(error.helpAnchor(), std::nullopt);
    }
}

TEST(TovikBridgeOperationReceiptError, EqualityComparesCaseAndValues) {
    EXPECT_EQ(Error::receiptMismatch("a"), Error::receiptMismatch("a"));
    EXPECT_NE(Error::receiptMismatch("a"), Error::receiptMismatch("b"));
    // Absent and empty details render alike but remain different values, so equality cannot be
    // replaced by comparing descriptions.
    EXPECT_NE(Error::unsignedHostFailure("o", "c", "m", std::nullopt), Error::unsignedHostFailure("o", "c", "m", ""));
    // Neither case carries a value, so only the case itself can tell them apart.
    EXPECT_NE(Error::invalidListenerSignature(), Error::invalidOperationSignature());
    EXPECT_EQ(Error::replayedRequest(), Error::replayedRequest());
    // Fixes the number this case reports; a reordering that changes it fails here.
    EXPECT_EQ(Error::invalidOperationSignature().code(), 15);
}

} // namespace
} // namespace tovik::bridge
