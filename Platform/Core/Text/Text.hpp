#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text operations on UTF-8 strings, with the platform string type's semantics:
// lengths and offsets in UTF-16 code units (as the platform's text APIs count them),
// grapheme clusters (user-perceived characters), canonical equivalence for equality and
// ordering, full case mappings and case folding, and Unicode trimming.
//
// Invalid UTF-8 is read the way the platform decodes bytes into text: each maximal invalid
// subsequence (Unicode's "maximal subpart" rule) stands for one U+FFFD REPLACEMENT CHARACTER.
// Every string returned is valid UTF-8. Byte offsets taken or returned by the offset functions
// refer to the caller's string as given, where such a subsequence occupies its own bytes and
// counts as one UTF-16 unit.

namespace platform::text {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past
// U+10FFFF, no truncated sequence).
bool isValidUTF8(std::string_view text) noexcept;

// `text` with every maximal invalid subsequence replaced by U+FFFD; valid input is returned
// unchanged.
std::string repairingUTF8(std::string_view text);

// The UTF-8 text of UTF-16 code units (as platform events carry text); a lone surrogate stands
// for one U+FFFD.
std::string fromUTF16(std::u16string_view units);

// The number of UTF-16 code units the text occupies.
std::int64_t utf16Length(std::string_view text) noexcept;

// The byte offset in `text` of the UTF-16 offset `utf16Offset`. Nothing when the offset is
// negative, past the end, or falls between the two halves of a surrogate pair.
std::optional<std::int64_t> utf8Offset(std::string_view text, std::int64_t utf16Offset) noexcept;

// The UTF-16 offset of the byte offset `utf8Offset`. Nothing when the offset is negative,
// past the end, or inside the encoding of one scalar.
std::optional<std::int64_t> utf16Offset(std::string_view text, std::int64_t utf8Offset) noexcept;

// The text of the UTF-16 range [location, location + length). Nothing when either end is
// invalid by the rules of `utf8Offset` or the length is negative.
std::optional<std::string> substringUTF16(std::string_view text, std::int64_t location, std::int64_t length);

// The number of extended grapheme clusters (the platform's characters).
std::int64_t graphemeCount(std::string_view text);

// The first `count` grapheme clusters; the whole text when it has fewer. A count below 0
// gives the empty string.
std::string graphemePrefix(std::string_view text, std::int64_t count);

// The text's grapheme clusters in order, each as its UTF-8 text (invalid input repaired first).
std::vector<std::string> graphemeClusters(std::string_view text);

// Canonical equivalence: true when both texts have the same NFC form ("é" as one scalar equals
// "e" followed by U+0301), as the platform's string equality decides.
bool canonicallyEquals(std::string_view a, std::string_view b);

// The NFC form of `text` (invalid UTF-8 repaired first): canonically equivalent texts, and only
// they, have equal forms, so it can key a hashed set where equality must be canonical.
std::string canonicalForm(std::string_view text);

// The platform's string ordering: the NFC forms compared scalar by scalar.
std::strong_ordering canonicalCompare(std::string_view a, std::string_view b);

// The platform's default substring search: true when `text` holds a run of whole characters
// canonically equivalent to `other` ("é" written either way finds the other; "e" is not found
// inside "é" even when that is written as "e" followed by U+0301). An empty `other` is never
// found.
bool canonicallyContains(std::string_view text, std::string_view other);

// The platform's default prefix and suffix tests: true when `text` starts (ends) with a run of
// whole characters canonically equivalent to `affix` ("e" begins neither form of "é"). The empty
// text is a prefix and a suffix of every text.
bool canonicallyHasPrefix(std::string_view text, std::string_view affix);
bool canonicallyHasSuffix(std::string_view text, std::string_view affix);

// Case-insensitive containment under a locale's case rules: true when `text` holds a run of
// whole characters that matches `other` ignoring case, canonically equivalent sequences
// matching. Turkish and Azerbaijani pair I with dotless ı and İ with i; other locales pair I
// with i. `localeIdentifier` names the locale ("tr_TR"); absent means the process's locale. An
// empty `other` is never found.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view other,
                                      std::optional<std::string_view> localeIdentifier = std::nullopt);
// Case-insensitive equality under the same rules: true when the two texts match as wholes,
// ignoring case under the locale, canonically equivalent sequences matching. Two empty texts are
// equal.
bool localizedCaseInsensitiveEquals(std::string_view a, std::string_view b,
                                    std::optional<std::string_view> localeIdentifier = std::nullopt);

// The process's locale for the localized comparisons ("en_US"), and replacing it (tests pin it).
std::string defaultLocaleIdentifier();
void setDefaultLocaleIdentifier(std::string_view identifier);

// Canonical caseless match (full case folding over canonical decomposition): "Straße" equals
// "STRASSE".
bool caseInsensitiveEquals(std::string_view a, std::string_view b);

// Ordering of the canonically decomposed full case folds.
std::strong_ordering caseInsensitiveCompare(std::string_view a, std::string_view b);

// The canonical caseless form as text, composed: two texts are `caseInsensitiveEquals` exactly
// when their folds are equal, so a fold can stand as the key of that comparison.
std::string caseFolded(std::string_view text);

// Case-and-diacritic folding with no locale: the canonical decomposition, fully case folded,
// without its nonspacing marks (general category Mn), in composed form. "É" and "e" fold alike,
// and every process folds a text to the same result.
std::string caseAndDiacriticFolded(std::string_view text);

// Case-insensitive containment with no locale (root case rules, I pairs with i): the locale-free
// form of `localizedCaseInsensitiveContains`. An empty `other` is never found.
bool caseInsensitiveContains(std::string_view text, std::string_view other);

// Locale-independent full case mappings, scalar by scalar: lowercased("İ") is "i" followed by
// U+0307 and uppercased("ß") is "SS".
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// True for the platform's whitespace-and-newline set, which is Unicode White_Space: tab, line
// feed through carriage return, space, U+0085, no-break space, the Zs spaces, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t scalar) noexcept;

// True for the platform's whitespace set: the Zs spaces (space, no-break space, U+1680,
// U+2000-U+200A, U+202F, U+205F, U+3000) and tab; no line breaks.
bool isWhitespace(char32_t scalar) noexcept;

// True for the general categories Cc (controls) and Cf (format characters such as U+200B or
// U+FEFF): the scalars that are no visible text of their own. The one definition of a control
// character, so that every judge of one reaches the same answer.
bool isControlCharacter(char32_t scalar) noexcept;

// True for the general categories L (letters: Lu, Ll, Lt, Lm, Lo) and N (numbers: Nd, Nl, No).
bool isLetterOrNumber(char32_t scalar) noexcept;

// True for the general categories L (letters), M (marks: Mn, Mc, Me) and N (numbers): the
// platform's alphanumeric character set.
bool isAlphanumeric(char32_t scalar) noexcept;

// The scalars of `text` in order; an invalid subsequence reads as U+FFFD.
std::u32string unicodeScalars(std::string_view text);

// True when some scalar of `text` is a control character (an invalid subsequence reads as
// U+FFFD, which is none).
bool containsControlCharacter(std::string_view text) noexcept;

// `text` without the leading and trailing scalars of the respective set.
std::string trimmingWhitespacesAndNewlines(std::string_view text);
std::string trimmingWhitespaces(std::string_view text);

} // namespace platform::text
