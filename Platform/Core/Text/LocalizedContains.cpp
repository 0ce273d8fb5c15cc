#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>

#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/IcuSupport.hpp"
#include "Platform/Core/Text/LocalizedFolding.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace platform::text {

namespace {

using detail::requireSuccess;

icu::UnicodeString fromUTF8(std::string_view text) {
    // Invalid sequences become U+FFFD, as everywhere else in the text functions.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), detail::icuLength(text)));
}

// NFD(fold(lower(NFD(text)))): equal for texts that match ignoring case, whichever way they are
// composed. Lower-casing under the locale first is what brings in its own rules (in Turkish, I
// becomes dotless ı, and I followed by a combining dot above becomes i); the fold then settles
// everything the locale leaves alike.
icu::UnicodeString caselessForm(std::string_view text, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    requireSuccess(status);
    icu::UnicodeString value = nfd->normalize(fromUTF8(text), status);
    requireSuccess(status);
    value.toLower(locale);
    value.foldCase(U_FOLD_CASE_DEFAULT);
    value = nfd->normalize(value, status);
    requireSuccess(status);
    return value;
}

// The named locale, or the process's.
icu::Locale comparisonLocale(std::optional<std::string_view> identifier) {
    return identifier ? icu::Locale(std::string(*identifier).c_str()) : icu::Locale::getDefault();
}

} // namespace

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view other,
                                      std::optional<std::string_view> localeIdentifier) {
    if (other.empty()) return false;
    const icu::Locale locale = comparisonLocale(localeIdentifier);
    const icu::UnicodeString haystack = caselessForm(text, locale);
    const icu::UnicodeString needle = caselessForm(other, locale);
    if (needle.isEmpty()) return false;
    // A hit counts only when it starts and ends between characters, so a base letter never
    // matches apart from its marks.
    const std::u16string_view units(haystack.getBuffer(), static_cast<std::size_t>(haystack.length()));
    for (std::int32_t at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        if (isGraphemeBoundary(units, at) && isGraphemeBoundary(units, at + needle.length())) return true;
    }
    return false;
}

bool localizedCaseInsensitiveEquals(std::string_view a, std::string_view b,
                                    std::optional<std::string_view> localeIdentifier) {
    const icu::Locale locale = comparisonLocale(localeIdentifier);
    return caselessForm(a, locale) == caselessForm(b, locale);
}

std::string localizedCaseAndDiacriticFolded(std::string_view text,
                                            std::optional<std::string_view> localeIdentifier) {
    return detail::withoutNonspacingMarks(caselessForm(text, comparisonLocale(localeIdentifier)));
}

bool caseInsensitiveContains(std::string_view text, std::string_view other) {
    return localizedCaseInsensitiveContains(text, other, "en_US_POSIX");
}

std::string defaultLocaleIdentifier() {
    return icu::Locale::getDefault().getName();
}

void setDefaultLocaleIdentifier(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(std::string(identifier).c_str()), status);
    requireSuccess(status);
}

} // namespace platform::text
