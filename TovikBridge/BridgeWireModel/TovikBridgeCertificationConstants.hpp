#pragma once

#include <string_view>

// Texts the host shares with the outside certification programs (the monitor and the
// controller), which must use the very same values: the domain strings in front of every
// monitor-seal digest and the marker of a run's foreground postcondition. Changing any of them
// breaks every seal those programs produce.
namespace tovik::bridge::TovikBridgeCertificationConstants {

// Common to every digest of the family; ends in a full stop.
inline constexpr std::string_view digestDomainPrefix = "app.tovik.bridge.certification-seal.";
// The purpose labels: two lower-case words joined by a hyphen, pairwise different.
inline constexpr std::string_view evidenceDigestLabel = "monitor-evidence";
inline constexpr std::string_view baselineCommitmentLabel = "baseline-context";
inline constexpr std::string_view historyCommitmentLabel = "history-journal";
inline constexpr std::string_view sentinelSampleLabel = "sentinel-state";
inline constexpr std::string_view digestDomainVersion = ".v1";

// Followed directly by the run's execution nonce; ends in a colon.
inline constexpr std::string_view foregroundPostconditionMarkerPrefix = "tovik-certification-foreground-op:";

// The signing identifier a monitor-seal producer must carry (the other kinds' producer is the
// certification controller, `TovikBridgeConstants::certificationControllerBundleIdentifier`).
inline constexpr std::string_view monitorSealSigningIdentifier = "app.tovik.background-computer-use-probe";

} // namespace tovik::bridge::TovikBridgeCertificationConstants
