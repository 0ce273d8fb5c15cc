/*
 * Checks SHA-256 against published digests, then the rules of the incremental hasher, then the
 * length-framed form. The framed tests rebuild the byte stream by hand and hash it in one go, so
 * the framing is compared with an independent construction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"

namespace platform::crypto {
namespace {

// 56 bytes long: with the padding byte and the 8-byte length it no longer fits in one 64-byte
// block, so a second one is processed.
const std::string twoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(SHA256, MatchesTheStandardVectors) {
    struct Case {
        std::string message;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {twoBlockMessage, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const Bytes digest = SHA256::hash(c.message);
        EXPECT_EQ(digest.size(), 32u);
        EXPECT_EQ(hexEncode(digest), c.digest) << c.message.size();
        // The same message through the byte overload must agree with the text overload.
        EXPECT_EQ(SHA256::hash(bytesOf(c.message)), digest);
    }
}

TEST(SHA256, IncrementalFeedingEqualsOneShotAtEverySplit) {
    const Bytes expected = SHA256::hash(twoBlockMessage);
    // Both ends are included, so the 57 splits cover an empty first piece and an empty second
    // piece.
    for (std::size_t split = 0; split <= twoBlockMessage.size(); ++split) {
        SHA256 hasher;
        hasher.update(std::string_view(twoBlockMessage).substr(0, split));
        // The second piece goes through the byte overload, so the two kinds of update are mixed
        // within one digest.
        hasher.update(bytesOf(std::string_view(twoBlockMessage).substr(split)));
        EXPECT_EQ(hasher.finalize(), expected) << split;
    }
}

TEST(SHA256, MovedHasherContinuesTheSameDigest) {
    SHA256 first;
    first.update("ab");
    // The state already holding "ab" moves along, so the result is the digest of "abc".
    SHA256 second(std::move(first));
    second.update("c");
    EXPECT_EQ(hexEncode(second.finalize()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SHA256DeathTest, FinalizingTwiceIsRefused) {
    SHA256 hasher;
    (void)hasher.finalize();
    // The first call gave up the context, so the second stops at the precondition whose message is
    // matched here.
    EXPECT_DEATH((void)hasher.finalize(), "finalized twice");
}

// The frame spelt out: eight big-endian length bytes, then the text.
std::string frame(const std::string& text) {
    std::string out;
    for (int shift = 56; shift >= 0; shift -= 8) {
        // For 300 characters, shift 8 yields 0x01 and shift 0 yields 0x2C. The size is widened to
        // 64 bits first, since the shifts go up to 56.
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(text.size()) >> shift) & 0xFF));
    }
    return out + text;
}

TEST(SHA256Framed, EqualsTheDigestOfTheManuallyFramedBytes) {
    // The list with no texts frames to no bytes at all, while the list with one empty text frames
    // to eight zero bytes. The literal with the escapes is split because a hex escape would
    // otherwise take in the following "e".
    const std::vector<std::vector<std::string>> lists = {
        {},
        {""},
        {"abc"},
        {"dock_item", "4242", "-",
         "Stra\xC3\x9F"
         "e",
         ""},
        {std::string(300, 'x')}, // a length above one byte
    };
    for (const auto& list : lists) {
        std::string manual;
        for (const auto& text : list)
            manual += frame(text);
        EXPECT_EQ(SHA256::framed(list), SHA256::hash(manual)) << list.size();

        SHA256 hasher;
        for (const auto& text : list)
            hasher.appendFramed(text);
        EXPECT_EQ(hasher.finalize(), SHA256::hash(manual));
    }
    // The explicit length keeps the NUL bytes, at which a plain C string would end.
    EXPECT_EQ(frame(std::string(300, 'x')).substr(0, 8), std::string("\0\0\0\0\0\0\x01\x2c", 8));
    // Eleven bytes: an 8-byte header and three letters. The literal is split after \x03 so that
    // "abc" is not read as more hex digits.
    EXPECT_EQ(hexEncode(SHA256::framed({"abc"})), hexEncode(SHA256::hash(std::string("\0\0\0\0\0\0\0\x03"
                                                                                     "abc",
                                                                                     11))));
}

TEST(SHA256Framed, DifferentListsWithTheSameConcatenationDiffer) {
    const std::vector<std::vector<std::string>> lists = {
        {"ab", "c"}, {"a", "bc"}, {"abc"}, {"abc", ""}, {"", "abc"}, {}, {""}, {"", ""},
    };
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Starting at i + 1 compares each pair once and no list with itself.
        for (std::size_t j = i + 1; j < lists.size(); ++j) {
            EXPECT_NE(SHA256::framed(lists[i]), SHA256::framed(lists[j])) << i << " vs " << j;
        }
    }
    EXPECT_EQ(SHA256::framed({}), SHA256::hash(std::string_view()));
    // One empty text contributes just its header, the length zero in eight bytes.
    EXPECT_EQ(SHA256::framed({""}), SHA256::hash(std::string(8, '\0')));
}

} // namespace
} // namespace platform::crypto
