#pragma once

#include <cstdint>
#include <span>

namespace tovik::automation {

// The structure check every PNG of the system screenshot tool passes before any decoder sees
// it: the signature, a leading 13-byte IHDR with a valid header, one contiguous run of image
// data, palette rules, every chunk's CRC-32, and an empty IEND that ends the buffer exactly.
// One forward pass over the bytes in place; pure.
class LegacyPNGValidator {
public:
    LegacyPNGValidator() = delete;

    static bool hasValidStructureAndCRC(std::span<const std::uint8_t> data);

private:
    // Four ASCII letters, the third upper case.
    static bool isValidChunkType(std::span<const std::uint8_t> data, std::size_t at);
    // The 13 data bytes of an IHDR chunk starting at `at`.
    static bool validIHDR(std::span<const std::uint8_t> data, std::size_t at);
};

} // namespace tovik::automation
