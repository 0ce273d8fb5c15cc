#include "Ulmark/AccessibilityVocabulary/Scanner.hpp"

#include <string_view>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace ulmark {

namespace {

// The byte length of the first character of valid UTF-8 text. The break is looked for in a
// window that grows only while the character fills it, so splitting a long text stays linear.
std::size_t firstCharacterLength(std::string_view rest) {
    std::size_t window = 64;
    while (window < rest.size()) {
        std::size_t cut = window;
        // Cut at a scalar boundary, so the text after the break is seen as it is.
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0U) == 0x80U)
            --cut;
        const std::size_t length = platform::text::graphemePrefix(rest.substr(0, cut), 1).size();
        if (length < cut)
            return length;
        window *= 2;
    }
    return platform::text::graphemePrefix(rest, 1).size();
}

// Invalid bytes are read as the platform decodes them (one replacement character each).
std::vector<std::string> graphemeClusters(const std::string& text) {
    const std::string valid = platform::text::repairingUTF8(text);
    std::vector<std::string> clusters;
    std::string_view rest(valid);
    while (!rest.empty()) {
        const std::size_t length = firstCharacterLength(rest);
        if (length == 0)
            break;
        clusters.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    return clusters;
}

const CustomCharacterSet& whiteSpace() {
    static const auto* set = new CustomCharacterSet{{" ", "\t", "\n", "\r"}};
    return *set;
}

const CustomCharacterSet& decimalDigits() {
    static const auto* set = new CustomCharacterSet{{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}};
    return *set;
}

} // namespace

Scanner::Scanner(std::string string) : string_(std::move(string)), characters_(graphemeClusters(string_)) {}

bool Scanner::isAtEnd() const { return location_ >= platform::narrow<std::int64_t>(characters_.size()).value_or(0); }

std::string Scanner::text(std::int64_t from, std::int64_t to) const {
    std::string result;
    for (std::int64_t i = from; i < to; ++i)
        result += characters_[static_cast<std::size_t>(i)];
    return result;
}

std::optional<std::string> Scanner::scanCharacters(const CustomCharacterSet& set) {
    const std::int64_t start = location_;
    while (!isAtEnd() && set.contains(characters_[static_cast<std::size_t>(location_)]))
        ++location_;
    if (location_ == start)
        return std::nullopt;
    return text(start, location_);
}

std::optional<std::string> Scanner::scan(const std::string& character, CompareOptions options) {
    if (isAtEnd())
        return std::nullopt;
    const std::string& current = characters_[static_cast<std::size_t>(location_)];
    const bool matches = options.caseInsensitive ? platform::text::caseInsensitiveEquals(current, character)
                                                 : platform::text::canonicallyEquals(current, character);
    if (!matches)
        return std::nullopt;
    ++location_;
    return current;
}

std::optional<double> Scanner::scanDouble() {
    scanCharacters(whiteSpace());
    const std::int64_t start = location_;
    if (!scan("-"))
        scan("+");
    const bool integerDigits = scanCharacters(decimalDigits()).has_value();
    bool fractionDigits = false;
    const std::int64_t beforePoint = location_;
    if (scan(".")) {
        fractionDigits = scanCharacters(decimalDigits()).has_value();
        if (!fractionDigits)
            location_ = beforePoint;
    }
    if (!integerDigits && !fractionDigits) {
        location_ = start;
        return std::nullopt;
    }
    const std::int64_t beforeExponent = location_;
    if (scan("e", CompareOptions{.caseInsensitive = true})) {
        if (!scan("-"))
            scan("+");
        if (!scanCharacters(decimalDigits()))
            location_ = beforeExponent;
    }
    const std::optional<double> value = parseWholeDouble(text(start, location_));
    if (!value)
        location_ = start;
    return value;
}

std::optional<std::int64_t> Scanner::scanInteger() {
    const std::int64_t remembered = location_;
    scanCharacters(whiteSpace());
    const std::int64_t start = location_;
    if (!scan("-"))
        scan("+");
    if (!scanCharacters(decimalDigits())) {
        location_ = remembered;
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = parseWholeInteger(text(start, location_));
    if (!value)
        location_ = remembered;
    return value;
}

} // namespace ulmark
