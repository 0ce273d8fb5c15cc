#include "TovikAutomationKit/AutomationVocabulary/CandidateSetDigest.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::string CandidateSetDigest::sha256(std::vector<std::string> serializedCandidates) {
    // std::string compares as unsigned bytes, a proper prefix first.
    std::stable_sort(serializedCandidates.begin(), serializedCandidates.end());
    std::vector<std::string> encoded;
    encoded.reserve(serializedCandidates.size());
    for (const std::string& bytes : serializedCandidates) {
        encoded.push_back(platform::base64Encode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
    const platform::Bytes digest = platform::crypto::SHA256::hash(platform::json::encode(encoded, options));
    return platform::crypto::hexEncode(digest);
}

} // namespace tovik::automation
