#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Json/Text.hpp"

namespace tovik::automation {

// The digest a selector resolution proof carries over its whole candidate set, for
// applications and windows alike. Both processes of a proof must reach the same bytes, so one
// coder writes everything: compact, sorted keys, "/" as is, shortest numbers. Each candidate's
// JSON is sorted by unsigned bytes so the caller's order does not matter; the Base64 texts of
// the sorted encodings form one JSON array, whose SHA-256 is written in lower-case hex.
struct CandidateSetDigest {
    static constexpr platform::json::CoderOptions options = platform::json::CoderOptions::canonical();

    // Bounds checked before anything is encoded, so a proof costs a bounded amount of work.
    static constexpr std::int64_t maximumCandidateCount = 512;
    static constexpr std::int64_t maximumFieldByteCount = 4096;

    // True when a text field is longer than the bound in UTF-8 bytes.
    static bool fieldTooLarge(std::string_view field) {
        return static_cast<std::int64_t>(field.size()) > maximumFieldByteCount;
    }

    // One candidate's JSON (a record with a member `encode`).
    template <typename Candidate> static std::string serialized(const Candidate& candidate) {
        platform::json::Encoder encoder(options);
        candidate.encode(encoder);
        return platform::json::write(std::move(encoder).take(), options);
    }

    // The 64 hexadecimal digits over the serialized candidates, in any order.
    static std::string sha256(std::vector<std::string> serializedCandidates);
};

} // namespace tovik::automation
