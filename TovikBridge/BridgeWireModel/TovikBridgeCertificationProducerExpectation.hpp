#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Who the client expects the certification producer to be: one process generation and its
// code-directory hash.
struct TovikBridgeCertificationProducerExpectation {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::string codeSignatureHash;

    // Throws the `invalidRequest` envelope "Certification producer identity is invalid" unless
    // the process id is positive, the start identity not 0 and the hash 40 lower-case hex digits.
    void validate() const;

    friend bool operator==(const TovikBridgeCertificationProducerExpectation&,
                           const TovikBridgeCertificationProducerExpectation&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerExpectation";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationProducerExpectation decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
