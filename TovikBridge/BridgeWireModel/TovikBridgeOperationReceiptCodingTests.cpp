/*
 * Pins the byte-level rules of the receipt coding with fixed expected values: the domain label,
 * derived request ids, digest text, canonical JSON and decimal parsing. A failure here means that
 * ids or signed bytes would no longer agree with those of an end using the former rules.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Json/EncodingError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

namespace tovik::bridge {
namespace {

namespace Coding = TovikBridgeOperationReceiptCoding;

const platform::UUID session = *platform::UUID::make("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(TovikBridgeOperationReceiptCoding, RequestIDDomainIsThirtySixPrintableCharactersAndAZeroByte) {
    std::string label;
    for (std::size_t index = 0; index < 36; ++index) {
        const std::uint8_t byte = Coding::requestIDDomain[index];
        EXPECT_TRUE(byte >= 0x21 && byte <= 0x7E) << index;
        label.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(Coding::requestIDDomain[36], 0);
    // Both ends must derive ids with exactly these bytes.
    EXPECT_EQ(label, "tovik.bridge.operation-request-id.v1");
}

TEST(TovikBridgeOperationReceiptCoding, RequestIDsMatchTheGoldenVectors) {
    // Sequence 1 is the vector that depends on byte order, since 0 and the maximum give the same
    // eight bytes in either direction.
    const std::vector<std::pair<std::uint64_t, std::string>> vectors = {
        {0, "7A8DE134-F925-8DD0-81A3-8F077FD53B3B"},
        {1, "0F6F5B6E-AF3B-8BFD-9111-4827F15556A9"},
        {std::numeric_limits<std::uint64_t>::max(), "DA464A44-682C-85CE-9AC2-0584C9F82C06"},
    };
    for (const auto& [sequence, expected] : vectors) {
        const platform::UUID id = Coding::deterministicRequestID(session, TovikBridgeOperationSessionSequence(sequence));
        EXPECT_EQ(id.uuidString(), expected) << sequence;
        // A second derivation from equal inputs shows that no state is carried between calls.
        EXPECT_EQ(id, Coding::deterministicRequestID(session, TovikBridgeOperationSessionSequence(sequence)));
        const std::string text = id.uuidString();
        // In the 8-4-4-4-12 layout, character 14 opens the third group and character 19 the
        // fourth. They show the high halves of bytes 6 and 8, which the last two checks read
        // directly.
        EXPECT_EQ(text[14], '8') << text;
        // The variant fixes the top two bits as 10, which leaves 8, 9, A or B as the hexadecimal
        // digit.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(id.bytes()[6] >> 4, 0x8);
        EXPECT_EQ(id.bytes()[8] >> 6, 0x2);
    }
    // Differs from the session above in its last byte alone, 60 instead of 5F, so the whole
    // session id has to reach the hash.
    const platform::UUID other = *platform::UUID::make("E621E1F8-C36C-495A-93FC-0C247A3E6E60");
    EXPECT_NE(Coding::deterministicRequestID(other, TovikBridgeOperationSessionSequence(0)).uuidString(),
              vectors[0].second);
}

TEST(TovikBridgeOperationReceiptCoding, Sha256IsLowerCaseHexOfTheBytes) {
    // Literal digests also pin the letter case, as upper-case hexadecimal would fail the
    // comparison.
    EXPECT_EQ(Coding::sha256(platform::bytesOf("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Coding::sha256(platform::bytesOf("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TovikBridgeOperationReceiptCoding, CanonicalDataSortsKeysKeepsSlashesAndFailsOnNonFiniteReals) {
    std::map<std::string, std::map<std::string, std::string>> record = {
        {"requestSHA256", {{"b", "x/y"}, {"a", "é"}}}, {"requestID", {}}, {"remainingClaimCount", {}}};
    const platform::Bytes bytes = Coding::canonicalData(record);
    EXPECT_EQ(platform::stringOf(bytes),
              "{\"remainingClaimCount\":{},\"requestID\":{},\"requestSHA256\":{\"a\":\"é\",\"b\":\"x/y\"}}");
    EXPECT_EQ(Coding::canonicalData(record), bytes);
    // JSON has no form for NaN, so encoding has to throw instead of writing a substitute.
    EXPECT_THROW(Coding::canonicalData(std::numeric_limits<double>::quiet_NaN()), platform::json::EncodingError);
}

TEST(TovikBridgeOperationReceiptCoding, DecimalParserAcceptsExactlyTheCanonicalTexts) {
    EXPECT_EQ(Coding::uint64("0"), 0u);
    EXPECT_EQ(Coding::uint64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // One text per value keeps a decoded record re-encodable to the same bytes; "01" would come
    // back as "1". The long number is the 64-bit maximum plus one and must be refused, not wrapped
    // to 0.
    for (const char* text : {"", "00", "01", "+1", "-1", " 1", "1 ", "18446744073709551616", "1.0",
                             "\xD9\xA1" /* ARABIC-INDIC DIGIT ONE */}) {
        EXPECT_EQ(Coding::uint64(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace tovik::bridge
