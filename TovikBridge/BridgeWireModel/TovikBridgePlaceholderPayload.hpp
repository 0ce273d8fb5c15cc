#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserToolActionSemantics.hpp"

namespace tovik::bridge {

// The name a placeholder record answers to, fixed at compile time.
template <std::size_t N> struct TovikBridgePlaceholderName {
    char text[N];
    constexpr TovikBridgePlaceholderName(const char (&name)[N]) { std::copy_n(name, N, text); } // NOLINT
    constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// A record of a subsystem this host does not carry yet (browser sessions, agent execution,
// certification). It keeps the decoded tree as it came, so an envelope carrying one still
// decodes and writes back unchanged, and it fails closed: every question asked of it answers
// the refusing value and every validation throws. Replaced by the real record once that
// subsystem is built.
template <TovikBridgePlaceholderName Name> class TovikBridgePlaceholderPayload {
public:
    TovikBridgePlaceholderPayload() = default;
    explicit TovikBridgePlaceholderPayload(platform::json::Value tree) : tree_(std::move(tree)) {}

    const platform::json::Value& tree() const { return tree_; }

    // A call whose effect is unknown is taken to change the page.
    BrowserToolActionSemantics actionSemantics() const { return BrowserToolActionSemantics::mutating; }
    bool isCanonicalTarget() const { return false; }
    bool isCanonicalExternalTarget() const { return false; }
    bool isCanonicalProcessBoundTarget() const { return false; }
    bool isCanonicalExecutionTarget() const { return false; }
    bool hasCanonicalDevToolsIdentity() const { return false; }
    bool isCanonicalScopedSessionStatus() const { return false; }

    [[noreturn]] void validate() const { refuse(); }
    [[noreturn]] void validateEnvelope() const { refuse(); }

    friend bool operator==(const TovikBridgePlaceholderPayload&,
                           const TovikBridgePlaceholderPayload&) = default;

    static constexpr std::string_view typeName = Name.view();
    void encode(platform::json::Encoder& encoder) const { encoder.encodeValue(tree_); }
    static TovikBridgePlaceholderPayload decode(const platform::json::Decoder& decoder) {
        return TovikBridgePlaceholderPayload(decoder.value());
    }

private:
    [[noreturn]] static void refuse() {
        throw platform::json::DecodingError::typeMismatch(
            std::string(typeName), {}, std::string(typeName) + " is not supported by this host");
    }

    platform::json::Value tree_;
};

// The placeholders still in use; the list empties as their subsystems are built. The wire
// carries this one until it takes the real record of the same type name.
using TovikBridgeCertificationProducerAttestationPlaceholder =
    TovikBridgePlaceholderPayload<"TovikBridgeCertificationProducerAttestationResponse">;

using TovikBridgePlaceholderTypes =
    std::tuple<TovikBridgeCertificationProducerAttestationPlaceholder>;

// Behaviour that reads into a placeholder's fields and so waits for its record: until then it
// treats the placeholder as opaque. Whoever builds the record builds these with it and takes
// them off this list.
struct TovikBridgePlaceholderUse {
    std::string_view placeholder; // the `typeName` of an entry of `TovikBridgePlaceholderTypes`
    std::string_view member;
    std::string_view once;      // what it does once the record exists
    std::string_view meanwhile; // what it does with the placeholder
};

inline constexpr std::array<TovikBridgePlaceholderUse, 0> TovikBridgePlaceholderUses{};

} // namespace tovik::bridge
