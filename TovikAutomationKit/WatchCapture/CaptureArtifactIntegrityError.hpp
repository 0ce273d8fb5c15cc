#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// A written capture artifact is not what the capture recorded. `artifact` is the path as it
// was passed in, or "frames".
class CaptureArtifactIntegrityError : public platform::Error {
public:
    CaptureArtifactIntegrityError(std::string artifact, std::string reason)
        : artifact_(std::move(artifact)), reason_(std::move(reason)) {}

    const std::string& artifact() const { return artifact_; }
    const std::string& reason() const { return reason_; }

    std::optional<std::string> errorDescription() const override {
        return "Capture artifact integrity failed for " + artifact_ + ": " + reason_;
    }

    friend bool operator==(const CaptureArtifactIntegrityError& a, const CaptureArtifactIntegrityError& b) {
        return a.artifact_ == b.artifact_ && a.reason_ == b.reason_;
    }
    // How test reports show it.
    friend std::ostream& operator<<(std::ostream& out, const CaptureArtifactIntegrityError& error) {
        return out << error.localizedDescription();
    }

private:
    std::string artifact_;
    std::string reason_;
};

// What the integrity check proved of the metadata file: the digest of the bytes it validated.
struct CaptureArtifactIntegrityReceipt {
    std::string metadataSHA256;
    friend bool operator==(const CaptureArtifactIntegrityReceipt&,
                           const CaptureArtifactIntegrityReceipt&) = default;
};

// A capture failed and removing what it had written failed too: its partial video, or the
// metadata file written before the failure (which then stays with everything it names). Its
// one-line message names both within 512 bytes; the primary error is not thrown on its own then.
class CaptureArtifactCleanupError : public platform::Error {
public:
#define TOVIK_CAPTURE_CLEANUP_ARTIFACTS(X) X(video, "video") X(metadata, "metadata")
    PLATFORM_NESTED_ENUM(Artifact, TOVIK_CAPTURE_CLEANUP_ARTIFACTS)
#undef TOVIK_CAPTURE_CLEANUP_ARTIFACTS

    CaptureArtifactCleanupError(std::exception_ptr primaryError, std::exception_ptr cleanupError,
                                std::string artifactPath, Artifact artifact = Artifact::video)
        : primaryError_(std::move(primaryError)), cleanupError_(std::move(cleanupError)),
          artifactPath_(std::move(artifactPath)), artifact_(artifact) {}

    const std::exception_ptr& primaryError() const { return primaryError_; }
    const std::exception_ptr& cleanupError() const { return cleanupError_; }
    const std::string& artifactPath() const { return artifactPath_; }
    Artifact artifact() const {
        return artifact_;
    }

    std::optional<std::string> errorDescription() const override;

private:
    std::exception_ptr primaryError_;
    std::exception_ptr cleanupError_;
    std::string artifactPath_;
    Artifact artifact_;
};

} // namespace tovik::automation
