/*
 * Checks the text of hashes, identifiers, paths and names, and maps a producer kind to the signing
 * identifier expected of it. The functions keep no state and do not call one another; malformed
 * input gives false, so the caller decides how to report it.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"

#include <algorithm>
#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge::TovikBridgeCertificationValidation {

bool isLowerHex(std::string_view text, std::int64_t count) {
    // The sign is tested first because a negative count cast to size_t would become a huge length.
    // A count of 0 accepts only the empty string.
    if (count < 0 || text.size() != static_cast<std::size_t>(count))
        return false;
    for (const char character : text) {
        if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')))
            return false;
    }
    return true;
}

bool isVersion4(const platform::UUID& identifier) {
    // The canonical text is ASCII, so lower-casing it byte by byte is exact.
    std::string text = identifier.uuidString();
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    if (text.size() != 36)
        return false;
    // In the 8-4-4-4-12 layout, index 14 opens the third group and index 19 the fourth. The length
    // test above must come first to keep both reads in range.
    const char variant = text[19];
    return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

bool isAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The <= lets a trailing slash yield a last empty component: "/a/" gives "", "a" and "", then
    // start becomes 4 and the loop ends. Only a whole component is compared, so "/a..b" passes and
    // "/a/.." does not.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool isSafeIdentifier(std::string_view text, std::int64_t maximumBytes) {
    return !text.empty() && maximumBytes >= 0 && text.size() <= static_cast<std::size_t>(maximumBytes) &&
           text.find('\0') == std::string_view::npos;
}

std::string_view requiredSigningIdentifier(TovikBridgeCertificationProducerAttestationKind kind) {
    using Kind = TovikBridgeCertificationProducerAttestationKind;
    switch (kind) {
    case Kind::monitorSeal:
        return TovikBridgeCertificationConstants::monitorSealSigningIdentifier;
    case Kind::crashInventoryPair:
    case Kind::observerSemantic:
        return TovikBridgeConstants::certificationControllerBundleIdentifier;
    }
    // Reached when kind matches none of the cases above.
    return TovikBridgeConstants::certificationControllerBundleIdentifier;
}

} // namespace tovik::bridge::TovikBridgeCertificationValidation
