/*
 * Compares, searches, folds, case-maps, classifies and splits UTF-8 text with ICU. Text bound for
 * normalization or segmentation first passes through validUTF8, so ICU sees well-formed input,
 * while the per-scalar functions rely on decodeScalar to turn bad bytes into U+FFFD. Canonical
 * equality and order work on NFC, the contains, prefix and suffix tests on NFD, and the caseless
 * functions on caselessForm. Work on grapheme clusters goes through forEachGraphemeEnd, which
 * drives one break iterator per thread, so a visitor must not start a second segmentation while
 * the first is running.
 */
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/IcuSupport.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"

// ICU reports failure only for missing data, exhausted memory or a length beyond its 32-bit
// indices; none of these is something a caller of a text function could handle.

namespace platform::text {

namespace {

using detail::icuLength;
using detail::requireSuccess;

// Valid UTF-8 of `text`: the input itself when it is valid, else its repair held in `storage`.
std::string_view validUTF8(std::string_view text, std::string& storage) {
    // The returned view points into either the caller's bytes or `storage`, so both must outlive
    // it. Callers therefore declare `storage` beside the view, and valid input costs no copy.
    if (isValidUTF8(text)) return text;
    storage = repairingUTF8(text);
    return storage;
}

std::string normalizedUTF8(const icu::Normalizer2& form, std::string_view text) {
    std::string storage;
    const std::string_view valid = validUTF8(text, storage);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(valid.data(), icuLength(valid));
    // Text already in the wanted form is copied out unchanged. A false answer may also mean that
    // the check failed, which is why the status is examined before normalizing.
    if (form.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(valid);
    requireSuccess(status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    form.normalizeUTF8(0, piece, sink, nullptr, status);
    requireSuccess(status);
    return out;
}

// The instance belongs to ICU and is shared, so callers get a reference and must not delete it.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = icu::Normalizer2::getNFCInstance(status);
    requireSuccess(status);
    return *form;
}

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = icu::Normalizer2::getNFDInstance(status);
    requireSuccess(status);
    return *form;
}

// Reduces a three-way result to its sign, since compare functions promise no particular magnitude.
std::strong_ordering orderOf(int comparison) {
    if (comparison < 0) return std::strong_ordering::less;
    if (comparison > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// NFD(fold(NFD(text))): the canonical caseless form.
icu::UnicodeString caselessForm(std::string_view text) {
    std::string storage;
    const std::string_view valid = validUTF8(text, storage);
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), icuLength(valid)));
    UErrorCode status = U_ZERO_ERROR;
    // Decomposing first lets the folding see base letters apart from their marks: É (U+00C9)
    // becomes E, U+0301 and then folds to e, U+0301, the same units that é gives.
    value = nfd().normalize(value, status);
    requireSuccess(status);
    value.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding does not preserve normalization, so its result is decomposed again. Without this,
    // two equivalent texts could end as different unit sequences and compare unequal.
    value = nfd().normalize(value, status);
    requireSuccess(status);
    return value;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Maps each scalar on its own, so no mapping depends on its neighbours (a capital sigma always
// becomes σ), under the root locale.
std::string mappedScalarByScalar(std::string_view text, CaseMapping map, bool toLower) {
    std::string out;
    out.reserve(text.size());
    // Invalid input needs no repair pass here: decodeScalar reports it as U+FFFD, which goes
    // through the mapping like any other scalar.
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = detail::decodeScalar(text, i);
        i += decoded.length;
        const char32_t scalar = decoded.scalar;
        // ASCII is mapped by arithmetic without a call into ICU; anything outside the 26 letters
        // is copied as it is.
        if (scalar < 0x80) {
            char c = static_cast<char>(scalar);
            if (toLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!toLower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            out.push_back(c);
            continue;
        }
        UChar source[2];
        int32_t sourceLength = 1;
        if (scalar >= 0x10000) {
            // 0xD7C0 is 0xD800 less 0x40, the share that 0x10000 adds after the shift. U+10428
            // gives 0xD7C0 + 0x41 = 0xD801 and 0xDC00 | 0x28 = 0xDC28.
            source[0] = static_cast<UChar>(0xD7C0 + (scalar >> 10));
            source[1] = static_cast<UChar>(0xDC00 | (scalar & 0x3FF));
            sourceLength = 2;
        } else {
            source[0] = static_cast<UChar>(scalar);
        }
        // One scalar can map to several units, as ß does to SS in upper case, so the buffer is
        // larger than the source. A result that did not fit would set a failing status and be
        // caught by requireSuccess.
        UChar mapped[16];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t mappedLength = map(mapped, 16, source, sourceLength, "", &status);
        requireSuccess(status);
        for (int32_t k = 0; k < mappedLength; ++k) {
            char32_t unit = mapped[k];
            // Rejoins a surrogate pair before encoding, because each half written alone would be
            // ill-formed UTF-8. The extra increment skips the low half just consumed.
            if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < mappedLength) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(mapped[k + 1]) - 0xDC00);
                ++k;
            }
            detail::appendUTF8(out, unit);
        }
    }
    return out;
}

// Calls `visit(endOffset)` with the UTF-8 end offset of each grapheme cluster of the valid
// text, in order, until it returns false.
template <typename Visitor>
void forEachGraphemeEnd(std::string_view valid, Visitor visit) {
    UErrorCode status = U_ZERO_ERROR;
    UText* source = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    requireSuccess(status);
    // Closes the text on each way out, including an early stop by the visitor or an exception from
    // it.
    const ScopeExit closeSource([source] { utext_close(source); });
    icu::BreakIterator& breaks = detail::characterBreaks();
    // The iterator is shared by this thread's calls and still holds the text of the previous one,
    // so it must be given the new text before it is moved. Over a UTF-8 text its positions are
    // byte offsets, which is what lets callers slice with them directly.
    breaks.setText(source, status);
    requireSuccess(status);
    // Position 0 is not reported to the visitor. Empty text has no further boundary, so the
    // visitor is then never called.
    breaks.first();
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; end = breaks.next()) {
        if (!visit(static_cast<std::size_t>(end))) break;
    }
}

} // namespace

// Hands out this thread's own iterator, built on first use and kept until the thread ends. A break
// iterator carries its text and position as mutable state, so sharing one between threads would
// mix up their scans.
icu::BreakIterator& detail::characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        // ICU makes its table of common locales, the root among them, on first use, published
        // through atomics of its own build that the thread sanitizer cannot see: asked for under
        // this static's guard, which it does see, its making is ordered before every other
        // thread's use of it.
        static const icu::Locale& root = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(icu::BreakIterator::createCharacterInstance(root, status));
        requireSuccess(status);
        return created;
    }();
    return *iterator;
}

// Counts user-perceived characters instead of bytes or scalars: e followed by U+0301 counts as
// one, and so does CR LF.
std::int64_t graphemeCount(std::string_view text) {
    std::string storage;
    const std::string_view valid = validUTF8(text, storage);
    std::int64_t count = 0;
    forEachGraphemeEnd(valid, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

// Format characters count along with the controls, so U+200D, the joiner inside many emoji
// sequences, gives true just as a newline does.
bool isControlCharacter(char32_t scalar) noexcept {
    const std::int8_t category = u_charType(static_cast<UChar32>(scalar));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// Combining marks are not included, which is the difference from isAlphanumeric: U+0301 is false
// here and true there.
bool isLetterOrNumber(char32_t scalar) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isPunctuation(char32_t scalar) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_P_MASK) != 0;
}

bool isNumber(char32_t scalar) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_N_MASK) != 0;
}

bool isAlphanumeric(char32_t scalar) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::u32string unicodeScalars(std::string_view text) {
    std::u32string scalars;
    for (std::size_t index = 0; index < text.size();) {
        const detail::DecodedScalar decoded = detail::decodeScalar(text, index);
        scalars.push_back(decoded.scalar);
        index += decoded.length;
    }
    return scalars;
}

// Stops at the first hit. Malformed bytes decode to U+FFFD, which is neither a control nor a
// format character, so they do not count.
bool containsControlCharacter(std::string_view text) noexcept {
    for (std::size_t index = 0; index < text.size();) {
        const detail::DecodedScalar decoded = detail::decodeScalar(text, index);
        if (isControlCharacter(decoded.scalar)) return true;
        index += decoded.length;
    }
    return false;
}

// A count of zero or less gives an empty string, and one beyond the number of clusters gives the
// whole text, repaired if it was invalid.
std::string graphemePrefix(std::string_view text, std::int64_t count) {
    if (count <= 0) return {};
    std::string storage;
    const std::string_view valid = validUTF8(text, storage);
    std::size_t prefixEnd = 0;
    std::int64_t taken = 0;
    forEachGraphemeEnd(valid, [&](std::size_t end) {
        prefixEnd = end;
        // Ends the scan as soon as enough clusters are taken. With a count of 2, the first end
        // makes `taken` 1 and goes on, the second makes it 2 and stops with `prefixEnd` after the
        // second cluster.
        return ++taken < count;
    });
    return std::string(valid.substr(0, prefixEnd));
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::string storage;
    const std::string_view valid = validUTF8(text, storage);
    std::vector<std::string> clusters;
    std::size_t start = 0;
    forEachGraphemeEnd(valid, [&](std::size_t end) {
        // Each cluster runs from the previous end to this one, so joining the results gives back
        // the valid text without gaps or overlaps.
        clusters.emplace_back(valid.substr(start, end - start));
        start = end;
        return true;
    });
    return clusters;
}

bool canonicallyEquals(std::string_view a, std::string_view b) {
    // Equal valid bytes need no normalization. Other pairs are compared in NFC, where é as one
    // scalar equals e with U+0301.
    if (a == b && isValidUTF8(a)) return true;
    return normalizedUTF8(nfc(), a) == normalizedUTF8(nfc(), b);
}

std::string canonicalForm(std::string_view text) { return normalizedUTF8(nfc(), text); }

std::strong_ordering canonicalCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order.
    return orderOf(normalizedUTF8(nfc(), a).compare(normalizedUTF8(nfc(), b)));
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) { return caselessForm(a) == caselessForm(b); }

std::strong_ordering caseInsensitiveCompare(std::string_view a, std::string_view b) {
    // Code point order, not UTF-16 unit order, so the result agrees with canonicalCompare on
    // texts without case.
    return orderOf(caselessForm(a).compareCodePointOrder(caselessForm(b)));
}

// Yields a caseless key as UTF-8. The folded text is recomposed to NFC, so É and é both give the
// single scalar U+00E9.
std::string caseFolded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc().normalize(caselessForm(text), status);
    requireSuccess(status);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// Expects decomposed input: a composed é is a letter to u_charType and would keep its accent,
// while e, U+0301 loses the mark and leaves e. Spacing marks stay.
std::string detail::withoutNonspacingMarks(const icu::UnicodeString& folded) {
    icu::UnicodeString kept;
    for (std::int32_t at = 0; at < folded.length();) {
        const UChar32 scalar = folded.char32At(at);
        if (u_charType(scalar) != U_NON_SPACING_MARK) kept.append(scalar);
        // Advances by one or two units, so a surrogate pair is read once as a whole scalar.
        at += U16_LENGTH(scalar);
    }
    UErrorCode status = U_ZERO_ERROR;
    // Recomposes what decomposition split but the filter kept, such as Hangul syllables.
    kept = nfc().normalize(kept, status);
    requireSuccess(status);
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::string caseAndDiacriticFolded(std::string_view text) {
    return detail::withoutNonspacingMarks(caselessForm(text));
}

std::string lowercased(std::string_view text) {
    return mappedScalarByScalar(text, u_strToLower, true);
}

std::string uppercased(std::string_view text) { return mappedScalarByScalar(text, u_strToUpper, false); }

bool canonicallyContains(std::string_view text, std::string_view other) {
    // Empty text is contained in nothing here, although canonicallyHasPrefix and
    // canonicallyHasSuffix accept an empty affix.
    if (other.empty()) return false;
    const std::string haystack = normalizedUTF8(nfd(), text);
    const std::string needle = normalizedUTF8(nfd(), other);
    // In the decomposed form equivalent texts are equal bytes; a hit only counts when it starts
    // and ends between characters, so a base letter never matches apart from its marks.
    std::vector<bool> boundary(haystack.size() + 1, false);
    // The visitor reports ends alone, so the start of the text is marked by hand.
    boundary[0] = true;
    forEachGraphemeEnd(haystack, [&](std::size_t end) {
        boundary[end] = true;
        return true;
    });
    // Restarting one byte further on also finds overlapping hits. Searching é for e hits at byte
    // 0, but é is 65 CC 81 and byte 1 is no boundary, so the hit is refused.
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        if (boundary[at] && boundary[at + needle.size()]) return true;
    }
    return false;
}

bool canonicallyHasPrefix(std::string_view text, std::string_view affix) {
    const std::string whole = normalizedUTF8(nfd(), text);
    const std::string part = normalizedUTF8(nfd(), affix);
    if (part.size() > whole.size() || whole.compare(0, part.size(), part) != 0) return false;
    if (part.empty() || part.size() == whole.size()) return true;
    // Decomposed, equivalent texts are equal bytes; the match must end between two characters.
    bool boundary = false;
    forEachGraphemeEnd(whole, [&](std::size_t end) {
        // The scan stops at the first end at or past the affix. For é against e the first end is 3
        // while the affix ends at 1, so the answer is false.
        boundary = end == part.size();
        return end < part.size();
    });
    return boundary;
}

bool canonicallyHasSuffix(std::string_view text, std::string_view affix) {
    const std::string whole = normalizedUTF8(nfd(), text);
    const std::string part = normalizedUTF8(nfd(), affix);
    if (part.size() > whole.size() || whole.compare(whole.size() - part.size(), part.size(), part) != 0) return false;
    const std::size_t start = whole.size() - part.size();
    // An empty affix, or one covering the whole text, begins at an edge of the text and needs no
    // scan.
    if (part.empty() || start == 0) return true;
    bool boundary = false;
    forEachGraphemeEnd(whole, [&](std::size_t end) {
        // Here the start of the match must be a cluster end: U+0301 matches the last bytes of é
        // from byte 1, but the first end is 3, so it is no suffix.
        boundary = end == start;
        return end < start;
    });
    return boundary;
}

} // namespace platform::text
