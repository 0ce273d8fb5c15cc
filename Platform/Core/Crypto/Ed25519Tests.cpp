/*
 * Checks Ed25519 keys and signatures against fixed RFC 8032 vectors, systematically altered inputs
 * and freshly generated keys. The vectors are stored as hex text, decoded through one helper, and
 * shared by the tests that need known answers. Verification goes through both the member form,
 * which needs a constructed key, and the static form, which also takes raw keys of the wrong
 * length. Refusals are expected as a plain false, whereas importing a key of the wrong size must
 * throw.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <string>
#include <vector>

#include "Platform/Core/Crypto/CryptoError.hpp"
#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Crypto/SoleUse.hpp"

namespace platform::crypto {
namespace {

// A text that does not decode marks the test as failed but does not stop it. The empty result then
// travels on, so a bad seed also shows up as a CryptoError from the key's constructor.
Bytes hex(std::string_view text) {
    auto bytes = hexDecode(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

// One known answer, with every field but the name in lower-case hex. The case matters, because
// results are compared as text with the output of hexEncode, which writes lower case only.
struct Vector {
    const char* name;
    std::string seed;
    std::string publicKey;
    std::string message;
    std::string signature;
};

// RFC 8032, section 7.1.
const std::vector<Vector> rfc8032 = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe2465"
     "5141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aeeb0"
     "0d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28dc0"
     "27beceea1ec40a"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce80e2a"
     "9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
     "c138ac17ad9"
     "bef1177331a704"},
};

TEST(Ed25519, ReproducesTheRfcVectors) {
    for (const auto& v : rfc8032) {
        // Adds the vector's name to any failure reported inside this iteration.
        SCOPED_TRACE(v.name);
        const Ed25519PrivateKey key(hex(v.seed));
        EXPECT_EQ(hexEncode(key.rawRepresentation()), v.seed);
        EXPECT_EQ(hexEncode(key.publicKey().rawRepresentation()), v.publicKey);
        // TEST 1 has an empty message: its empty hex text decodes to zero bytes, not to a decoding
        // failure, so signing and verifying must cope with an empty span.
        const Bytes message = hex(v.message);
        EXPECT_EQ(hexEncode(key.signature(message)), v.signature);
        // The published public key is used here, not the derived one, so verification is checked
        // independently of the derivation from the seed.
        EXPECT_TRUE(Ed25519PublicKey(hex(v.publicKey)).isValidSignature(hex(v.signature), message));
        EXPECT_TRUE(Ed25519PublicKey::isValidSignature(hex(v.publicKey), hex(v.signature), message));
    }
}

// Each test runs in a process of its own under ctest, so here the set-up comes before the
// library's first lookup of an algorithm, as in the client: both algorithms must still be found
// without the legacy name tables, and give the same answers.
TEST(Ed25519, AfterTheSoleUseSetUpHashesAndSignaturesKeepTheirAnswers) {
    setUpForSoleUse();
    // FIPS 180-2 and the empty message.
    EXPECT_EQ(hexEncode(SHA256::hash(std::string_view("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An empty view makes the hasher finish without having been fed any byte.
    EXPECT_EQ(hexEncode(SHA256::hash(std::string_view())),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (const auto& v : rfc8032) {
        SCOPED_TRACE(v.name);
        const Bytes message = hex(v.message);
        // Not const, since the last byte is changed below once the intact signature has been
        // accepted.
        Bytes signature = hex(v.signature);
        EXPECT_TRUE(Ed25519PublicKey::isValidSignature(hex(v.publicKey), signature, message));
        EXPECT_EQ(hexEncode(Ed25519PrivateKey(hex(v.seed)).signature(message)), v.signature);
        // Flips the lowest bit of the last byte; for TEST 1 that turns 0x0b into 0x0a.
        // Verification must still tell right from wrong after the set-up, not merely answer true.
        signature.back() ^= 0x01;
        EXPECT_FALSE(Ed25519PublicKey::isValidSignature(hex(v.publicKey), signature, message));
    }
}

TEST(Ed25519, AnyAlterationFailsVerificationWithoutErrors) {
    // TEST 3, whose message is the two bytes af 82. A non-empty message is needed, as its first
    // byte is altered below.
    const auto& v = rfc8032[2];
    const Bytes publicKey = hex(v.publicKey);
    const Bytes message = hex(v.message);
    const Bytes signature = hex(v.signature);

    // Each case starts from the valid triple and spoils one part, so a refusal can be put down to
    // that part alone.
    struct Case {
        const char* name;
        Bytes publicKey;
        Bytes signature;
        Bytes message;
    };
    std::vector<Case> cases;
    Bytes flippedMessage = message;
    // The message becomes ae 82.
    flippedMessage[0] ^= 0x01;
    cases.push_back({"altered message", publicKey, signature, flippedMessage});
    cases.push_back({"empty message", publicKey, signature, {}});
    // A signature is two 32-byte halves, R then S. These are the first and last byte of each half,
    // so a check that ignored either half would be caught.
    for (const std::size_t index : {0u, 31u, 32u, 63u}) {
        // A fresh copy each time, so exactly one bit differs from the valid signature.
        Bytes flipped = signature;
        flipped[index] ^= 0x80;
        cases.push_back({"altered signature", publicKey, flipped, message});
    }
    // 63 bytes, then 65 below: the length must match exactly, and an otherwise valid signature
    // with a trailing zero is refused too.
    cases.push_back({"short signature", publicKey, Bytes(signature.begin(), signature.end() - 1), message});
    Bytes longSignature = signature;
    longSignature.push_back(0);
    cases.push_back({"long signature", publicKey, longSignature, message});
    cases.push_back({"no signature", publicKey, {}, message});
    // A well-formed key that belongs to another vector, so the refusal comes from the signature
    // equation and not from the key's form.
    cases.push_back({"other key", hex(rfc8032[0].publicKey), signature, message});
    // Keys of 31 and 0 bytes can only be tried through the static form; the constructor would
    // throw on them.
    cases.push_back({"short key", Bytes(publicKey.begin(), publicKey.end() - 1), signature, message});
    cases.push_back({"no key", {}, signature, message});
    // The encoding of y = 2, for which no x exists: not a point on the curve.
    Bytes notAPoint(32, 0);
    // The encoding is little-endian, so the value 2 goes into the first byte.
    notAPoint[0] = 2;
    cases.push_back({"not a curve point", notAPoint, signature, message});

    // Starts from an empty queue, so that an entry left by earlier work on this thread is not
    // blamed on the first case.
    ERR_clear_error();
    for (const auto& c : cases) {
        EXPECT_FALSE(Ed25519PublicKey::isValidSignature(c.publicKey, c.signature, c.message)) << c.name;
        // Peeking leaves the entry in place. Once a case has queued an error, the cases after it
        // may report it as well, so the first one named is the one to look at.
        EXPECT_EQ(ERR_peek_error(), 0u) << c.name << ": library errors left queued";
    }

    // A signature found valid, and asked about again, lends nothing to any alteration of its key,
    // its bytes or the message it signs; a refused one stays refused.
    ASSERT_TRUE(Ed25519PublicKey::isValidSignature(publicKey, signature, message));
    // The repeated question matters: the second answer must be as true as the first before the
    // altered inputs are tried.
    ASSERT_TRUE(Ed25519PublicKey::isValidSignature(publicKey, signature, message));
    // The second round asks about signatures that have already been refused once.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases)
            EXPECT_FALSE(Ed25519PublicKey::isValidSignature(c.publicKey, c.signature, c.message)) << c.name;
    }
    Bytes longerMessage = message;
    longerMessage.push_back(0);
    // The message is now af 82 00, with the signed message as its prefix; key and signature are
    // unchanged.
    EXPECT_FALSE(Ed25519PublicKey::isValidSignature(publicKey, signature, longerMessage));
}

TEST(Ed25519, ManySignaturesCheckedInTurnEachStayValidAndTheirAlterationsRefused) {
    // More signatures than are kept as verified: each is answered alike when asked again.
    const auto key = Ed25519PrivateKey::generate();
    const auto publicKey = key.publicKey();
    std::vector<Bytes> messages;
    std::vector<Bytes> signatures;
    for (int index = 0; index < 100; ++index) {
        // Lengths run from 1 to 601 bytes: index 0 gives 1, index 6 gives 601, index 7 gives 1
        // again. The added 1 keeps every message non-empty, which the call to back() below relies
        // on, and the fill value makes messages of equal length differ.
        messages.push_back(Bytes(static_cast<std::size_t>(index % 7) * 100 + 1, static_cast<std::uint8_t>(index)));
        signatures.push_back(key.signature(messages.back()));
    }
    // Beyond the size of message kept, the check still answers.
    messages.push_back(Bytes(70 * 1024, 9));
    signatures.push_back(key.signature(messages.back()));
    // The first round meets each signature for the first time; the second asks again after all the
    // others have been checked in between.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t index = 0; index < messages.size(); ++index) {
            EXPECT_TRUE(publicKey.isValidSignature(signatures[index], messages[index])) << index;
            Bytes altered = messages[index];
            // Changes the last byte, so a comparison that stopped short of the end of the 70 KiB
            // message would be noticed.
            altered.back() ^= 1;
            EXPECT_FALSE(publicKey.isValidSignature(signatures[index], altered)) << index;
            // Pairs each message with its neighbour's signature, valid under the same key but for
            // other bytes. With 101 entries, index 100 wraps round to signature 0.
            EXPECT_FALSE(publicKey.isValidSignature(signatures[(index + 1) % signatures.size()], messages[index]))
                << index;
        }
    }
}

TEST(Ed25519, GeneratedKeysSignAndVerifyAndRoundTrip) {
    const Ed25519PrivateKey first = Ed25519PrivateKey::generate();
    const Ed25519PrivateKey second = Ed25519PrivateKey::generate();
    // Two independent 32-byte seeds coincide with negligible probability, so equality would mean
    // that the generator repeats itself.
    EXPECT_NE(first.rawRepresentation(), second.rawRepresentation());
    EXPECT_NE(first.publicKey(), second.publicKey());

    const Bytes message = bytesOf("request body");
    const Bytes signature = first.signature(message);
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(first.publicKey().isValidSignature(signature, message));
    // The signature is intact but was made by the other key, so it must not verify here.
    EXPECT_FALSE(second.publicKey().isValidSignature(signature, message));

    // Exporting the seed and importing it again has to restore the whole key, since the public key
    // is derived from it.
    const Ed25519PrivateKey reimported(first.rawRepresentation());
    EXPECT_EQ(reimported.publicKey(), first.publicKey());
    EXPECT_EQ(reimported.signature(message), signature); // deterministic signatures
}

TEST(Ed25519, KeysOfTheWrongSizeAreRefusedWithCryptoError) {
    // Takes the construction as a callable so that the throw happens inside the try block. Falling
    // through to ADD_FAILURE means that nothing was thrown; an exception of another type is not
    // caught here and fails the test by itself.
    const auto expectIncorrectSize = [](auto construct, const std::string& description) {
        try {
            construct();
            ADD_FAILURE() << "no error for " << description;
        } catch (const CryptoError& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::incorrectKeySize);
            // The full text is compared, so changing the wording of the error means changing these
            // expectations too.
            EXPECT_EQ(error.localizedDescription(), description);
            EXPECT_EQ(error.domain(), "platform.CryptoError");
            EXPECT_EQ(error.code(), 1);
        }
    };
    expectIncorrectSize([] { Ed25519PrivateKey key(Bytes(31, 1)); },
                        "Importing an Ed25519 private key failed: expected 32 bytes, got 31");
    // A longer input is refused outright, not cut down to its first 32 bytes.
    expectIncorrectSize([] { Ed25519PrivateKey key(Bytes(64, 1)); },
                        "Importing an Ed25519 private key failed: expected 32 bytes, got 64");
    expectIncorrectSize([] { Ed25519PublicKey key(Bytes{}); },
                        "Importing an Ed25519 public key failed: expected 32 bytes, got 0");
}

} // namespace
} // namespace platform::crypto
