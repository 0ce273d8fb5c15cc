#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

constexpr std::string_view kCarriageMessage = "Bridge request JSON must use UTF-8 without a byte-order mark";
constexpr std::string_view kDepthMessage = "Bridge request JSON exceeds the maximum nesting depth";
constexpr std::string_view kKeyCountMessage = "Bridge request JSON exceeds the maximum object-key count";
constexpr std::string_view kElementCountMessage = "Bridge request JSON exceeds the maximum array-element count";
constexpr std::string_view kDuplicateKeyMessage = "Bridge request JSON contains a duplicate object key";
constexpr std::string_view kNestedProjectedActionMessage = "Projected Bridge action requests cannot be nested";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The inner request's case key of a projected action: top-level object, the case's object
// ("_0"), the projected-action record ("request"), the inner request object.
constexpr std::size_t kInnerRequestDepth = 4;
// "projectedAction" with every character as a \u escape of four hexadecimal digits.
constexpr std::size_t kLongestEscapedProjectedActionKey = 15 * 6;

[[noreturn]] void refuse(std::string_view message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, std::string(message));
}

// The quotes of one string, as byte indices into the scanned text.
struct StringSpan {
    std::size_t start;
    std::size_t end;

    std::string_view raw(std::string_view bytes) const { return bytes.substr(start + 1, end - start - 1); }
    std::string_view quoted(std::string_view bytes) const { return bytes.substr(start, end - start + 1); }
};

// The closing quote of the string opened at `start`; an escaped byte never closes it. Nothing
// when the text ends first.
std::optional<std::size_t> closingQuote(std::string_view bytes, std::size_t start) {
    std::size_t index = start + 1;
    while (index < bytes.size()) {
        const std::size_t found = bytes.find_first_of("\"\\", index);
        if (found == std::string_view::npos) return std::nullopt;
        if (bytes[found] == '"') return found;
        index = found + 2;
    }
    return std::nullopt;
}

bool isPreflightWhiteSpace(char byte) { return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' '; }

// A string is an object key when the next byte after optional JSON white space is a colon.
bool isFollowedByColon(std::string_view bytes, std::size_t end) {
    for (std::size_t index = end + 1; index < bytes.size(); ++index) {
        if (!isPreflightWhiteSpace(bytes[index])) return bytes[index] == ':';
    }
    return false;
}

std::optional<std::string> decodedString(std::string_view bytes, StringSpan span) {
    const std::string_view raw = span.raw(bytes);
    if (raw.find('\\') == std::string_view::npos) {
        if (!platform::text::isValidUTF8(raw)) return std::nullopt;
        return std::string(raw);
    }
    // Only a key with an escape pays for the full JSON reader, on that one string alone.
    try {
        const platform::json::Value value = platform::json::parse(span.quoted(bytes));
        if (const std::string* text = value.asString()) return *text;
        return std::nullopt;
    } catch (const platform::json::DecodingError&) {
        return std::nullopt;
    }
}

bool spellsProjectedAction(std::string_view bytes, StringSpan span) {
    const std::string_view raw = span.raw(bytes);
    if (raw == TovikBridgeRequestPreflight::projectedActionKeyBytes) return true;
    if (raw.size() > kLongestEscapedProjectedActionKey) return false;
    if (raw.find('\\') == std::string_view::npos) return false;
    const std::optional<std::string> text = decodedString(bytes, span);
    return text && *text == TovikBridgeRequestPreflight::projectedActionKeyBytes;
}

StringSpan checkedSpan(std::string_view bytes, std::int64_t start, std::int64_t end) {
    const auto first = platform::narrow<std::size_t>(start);
    const auto last = platform::narrow<std::size_t>(end);
    PLATFORM_PRECONDITION(first && last && *first < *last && *last < bytes.size(),
                          "string quotes outside the scanned bytes");
    return StringSpan{*first, *last};
}

// What a key is compared by: its canonical form, or for a key too long to normalise, its exact
// text behind a byte that no canonical form (always well-formed UTF-8) holds, so the two kinds
// never meet.
std::string preflightKeyIdentity(const std::string& key) {
    if (static_cast<std::int64_t>(key.size()) > TovikBridgeRequestPreflight::maximumCanonicalKeyBytes)
        return "\xFF" + key;
    return platform::text::canonicalForm(key);
}

// One open container of the scan. An object's key set holds the identities of the keys met so
// far; an empty set allocates nothing, so arrays and empty objects cost no more than a flag.
struct OpenContainer {
    bool isObject = false;
    // For an array: whether its first element has begun.
    bool hasElement = false;
    std::unordered_set<std::string> keys;
};

} // namespace

void TovikBridgeRequestPreflight::validateUTF8Carriage(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark) || bytes.find('\0') != std::string_view::npos ||
        !platform::text::isValidUTF8(bytes)) {
        refuse(kCarriageMessage);
    }
}

void TovikBridgeRequestPreflight::validate(std::string_view bytes) {
    std::vector<OpenContainer> stack;
    stack.reserve(static_cast<std::size_t>(maximumNestingDepth));
    std::int64_t keyCount = 0;
    std::int64_t elementCount = 0;
    bool topLevelProjectedAction = false;
    // An array's elements are its first value and one more after each of its own commas; what
    // malformed text miscounts is the decoder's to refuse.
    const auto countElement = [&elementCount] {
        if (++elementCount > maximumArrayElementCount) refuse(kElementCountMessage);
    };

    std::size_t index = 0;
    while (index < bytes.size()) {
        const char byte = bytes[index];
        if (!stack.empty() && !stack.back().isObject) {
            OpenContainer& array = stack.back();
            if (byte == ',') {
                countElement();
            } else if (!array.hasElement && byte != ']' && !isPreflightWhiteSpace(byte)) {
                array.hasElement = true;
                countElement();
            }
        }
        if (byte == '{' || byte == '[') {
            if (stack.size() >= static_cast<std::size_t>(maximumNestingDepth)) refuse(kDepthMessage);
            stack.push_back(OpenContainer{byte == '{', false, {}});
            ++index;
            continue;
        }
        if (byte == '}' || byte == ']') {
            // Bracket matching is the decoder's job; whatever is open is closed.
            if (!stack.empty()) stack.pop_back();
            ++index;
            continue;
        }
        if (byte != '"') {
            ++index;
            continue;
        }

        const std::optional<std::size_t> close = closingQuote(bytes, index);
        // An unterminated string is the decoder's to refuse.
        if (!close) return;
        const StringSpan span{index, *close};
        index = span.end + 1;
        if (!isFollowedByColon(bytes, span.end)) continue;

        if (!stack.empty() && stack.back().isObject) {
            OpenContainer& object = stack.back();
            if (++keyCount > maximumObjectKeyCount) refuse(kKeyCountMessage);
            // A key that cannot be read (a lone surrogate escape) is left to the decoder, which
            // refuses it; it cannot collide with a readable key.
            if (const std::optional<std::string> key = decodedString(bytes, span)) {
                if (!object.keys.insert(preflightKeyIdentity(*key)).second) {
                    refuse(kDuplicateKeyMessage);
                }
            }
        }

        // Only the envelope's own nesting spot is refused here; a projected action hidden
        // elsewhere is the request validation's to refuse.
        if (spellsProjectedAction(bytes, span)) {
            if (stack.size() == 1) {
                topLevelProjectedAction = true;
            } else if (stack.size() == kInnerRequestDepth && topLevelProjectedAction) {
                refuse(kNestedProjectedActionMessage);
            }
        }
    }
}

std::optional<std::string> TovikBridgeRequestPreflight::decodedJSONString(std::string_view bytes,
                                                                          std::int64_t start, std::int64_t end) {
    return decodedString(bytes, checkedSpan(bytes, start, end));
}

bool TovikBridgeRequestPreflight::isProjectedActionKey(std::string_view bytes, std::int64_t start,
                                                       std::int64_t end) {
    return spellsProjectedAction(bytes, checkedSpan(bytes, start, end));
}

} // namespace tovik::bridge
