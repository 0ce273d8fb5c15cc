/*
 * Defines an error that is exactly one of six cases, four of them with the label of the artifact
 * concerned. Callers create it through the static functions, which wrap the matching case struct.
 * The case held then determines the description, the numeric code and, together with the label,
 * equality.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why bytes an observation result names could not be proven to be the bytes the host observed.
// `label` is the artifact's label ("raw screenshot", "annotated screenshot").
class DesktopObservationContentVerificationError : public platform::Error {
public:
    struct MissingArtifactDigest {
        std::string label;
        bool operator==(const MissingArtifactDigest&) const = default;
    };
    struct MissingArtifactPath {
        std::string label;
        bool operator==(const MissingArtifactPath&) const = default;
    };
    struct UnreadableArtifact {
        std::string label;
        bool operator==(const UnreadableArtifact&) const = default;
    };
    struct ArtifactTooLarge {
        std::string label;
        bool operator==(const ArtifactTooLarge&) const = default;
    };
    // Concerns the digest of the capture as a whole, so it needs no label; a digest missing for
    // one screenshot file is `MissingArtifactDigest`.
    struct MissingDigest {
        bool operator==(const MissingDigest&) const = default;
    };
    // Also stands for an expected digest that is not 64 hexadecimal digits, as `verify` makes no
    // difference between the two. With no members, any two mismatches are equal.
    struct DigestMismatch {
        bool operator==(const DigestMismatch&) const = default;
    };

    static DesktopObservationContentVerificationError missingArtifactDigest(std::string label) {
        return DesktopObservationContentVerificationError(MissingArtifactDigest{std::move(label)});
    }
    static DesktopObservationContentVerificationError missingArtifactPath(std::string label) {
        return DesktopObservationContentVerificationError(MissingArtifactPath{std::move(label)});
    }
    static DesktopObservationContentVerificationError unreadableArtifact(std::string label) {
        return DesktopObservationContentVerificationError(UnreadableArtifact{std::move(label)});
    }
    static DesktopObservationContentVerificationError artifactTooLarge(std::string label) {
        return DesktopObservationContentVerificationError(ArtifactTooLarge{std::move(label)});
    }
    static DesktopObservationContentVerificationError missingDigest() {
        return DesktopObservationContentVerificationError(MissingDigest{});
    }
    static DesktopObservationContentVerificationError digestMismatch() {
        return DesktopObservationContentVerificationError(DigestMismatch{});
    }

    // The order of this list is part of the behaviour: `code()` returns the position of the held
    // case, from 0 for `MissingArtifactDigest` to 5 for `DigestMismatch`. Inserting or moving a
    // case renumbers those after it, so a new one goes at the end if the existing codes are to
    // stay.
    PLATFORM_PAYLOAD_ACCESSORS(DesktopObservationContentVerificationError, MissingArtifactDigest,
                               MissingArtifactPath, UnreadableArtifact, ArtifactTooLarge, MissingDigest,
                               DigestMismatch)

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::automation
