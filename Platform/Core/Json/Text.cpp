#include "Platform/Core/Json/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/EncodingError.hpp"

namespace platform::json {

namespace {

constexpr std::size_t kMaximumDepth = 512;
constexpr std::string_view kNotValidJSON = "The given data was not valid JSON.";

// The parser's account of where the text broke, without the tag the parser files its errors under
// ("[json.exception.parse_error.101] "), which says nothing to whoever wrote the text.
std::string parseFailureText(std::string what) {
    if (what.starts_with("[json.exception.")) {
        if (const std::size_t end = what.find("] "); end != std::string::npos)
            what.erase(0, end + 2);
    }
    return what;
}

bool isBlankText(std::string_view text) {
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// Objects are built member by member in document order; a repeated key is resolved when the
// object ends, keeping the position of its first occurrence and the value of its last.
void resolveRepeatedKeys(Value::Object& object) {
    if (object.size() < 2) return;
    bool repeated = false;
    if (object.size() <= 8) {
        for (std::size_t i = 0; i < object.size() && !repeated; ++i) {
            for (std::size_t j = i + 1; j < object.size(); ++j) {
                if (object[i].key == object[j].key) {
                    repeated = true;
                    break;
                }
            }
        }
    } else {
        std::vector<std::size_t> order(object.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return object[a].key < object[b].key; });
        repeated = std::adjacent_find(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                       return object[a].key == object[b].key;
                   }) != order.end();
    }
    if (!repeated) return;
    std::unordered_map<std::string, std::size_t> firstPosition;
    Value::Object unique;
    for (Value::Member& member : object) {
        auto [it, inserted] = firstPosition.try_emplace(member.key, unique.size());
        if (inserted) {
            unique.push_back(std::move(member));
        } else {
            unique[it->second].value = std::move(member.value);
        }
    }
    object = std::move(unique);
}

// The positions, counted among the document's numbers, of the numbers written exactly "-0". The
// parser reports them as the integer 0, which would turn a negative zero that a writer printed
// as "-0" into a positive one on the way back. Strings are skipped; in valid JSON a number runs
// until white space or punctuation, so the tokens match the parser's numbers one for one.
std::vector<std::size_t> negativeZeroIntegerPositions(std::string_view text) {
    std::vector<std::size_t> positions;
    if (text.find("-0") == std::string_view::npos) return positions;
    const auto isNumberCharacter = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < text.size() && isNumberCharacter(text[i])) ++i;
            if (text.substr(start, i - start) == "-0") positions.push_back(ordinal);
            ++ordinal;
        } else {
            ++i;
        }
    }
    return positions;
}

// Builds the project's tree straight from the parser's events, so no foreign tree is made.
class TreeBuilder final : public nlohmann::json::json_sax_t {
public:
    explicit TreeBuilder(std::vector<std::size_t> negativeZeros) : negativeZeros_(std::move(negativeZeros)) {}

    Value root;
    std::string failure;

    bool null() override { return put(); }
    bool boolean(bool value) override { return put(value); }
    // "-0" is kept as the real negative zero (integer readers still read 0 from it), so a double
    // keeps its sign across a write and a read.
    bool number_integer(number_integer_t value) override {
        if (nextNumberIsNegativeZero() && value == 0) return put(-0.0);
        return put(static_cast<std::int64_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        ++numberOrdinal_;
        return put(static_cast<std::uint64_t>(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        ++numberOrdinal_;
        return put(static_cast<double>(value));
    }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t&) override {
        failure = "Unexpected binary value";
        return false;
    }
    bool start_object(std::size_t) override { return open<Value::Object>(); }
    bool key(string_t& value) override {
        pendingKey_ = std::move(value);
        return true;
    }
    bool end_object() override {
        resolveRepeatedKeys(*stack_.back()->asObject());
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open<Value::Array>(); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override {
        failure = parseFailureText(error.what());
        return false;
    }

private:
    // Builds a value in place in the container being built (or at the top) and returns it.
    template <typename... Args>
    Value* place(Args&&... args) {
        if (stack_.empty()) {
            root = Value(std::forward<Args>(args)...);
            return &root;
        }
        Value& container = *stack_.back();
        if (Value::Array* array = container.asArray()) return &array->emplace_back(std::forward<Args>(args)...);
        Value::Object& object = *container.asObject();
        return &object.emplace_back(Value::Member{std::move(pendingKey_), Value(std::forward<Args>(args)...)}).value;
    }
    template <typename... Args>
    bool put(Args&&... args) {
        place(std::forward<Args>(args)...);
        return true;
    }
    // A container is complete before its parent grows again, so the pointer stays valid.
    template <typename Container>
    bool open() {
        if (stack_.size() >= kMaximumDepth) {
            failure = "Too many nested arrays or dictionaries";
            return false;
        }
        stack_.push_back(place(Container{}));
        return true;
    }

    // Consumes one number position and tells whether it was written "-0".
    bool nextNumberIsNegativeZero() {
        const std::size_t ordinal = numberOrdinal_++;
        while (nextNegativeZero_ < negativeZeros_.size() && negativeZeros_[nextNegativeZero_] < ordinal) {
            ++nextNegativeZero_;
        }
        return nextNegativeZero_ < negativeZeros_.size() && negativeZeros_[nextNegativeZero_] == ordinal;
    }

    std::vector<Value*> stack_;
    std::string pendingKey_;
    std::vector<std::size_t> negativeZeros_;
    std::size_t nextNegativeZero_ = 0;
    std::size_t numberOrdinal_ = 0;
};

// ---- writing ----

constexpr char kHexDigits[] = "0123456789abcdef";

// Length of the UTF-8 sequence starting at `text[i]`, or 0 when it is not well-formed
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

class TextWriter {
public:
    explicit TextWriter(const CoderOptions& options) : options_(options) {}

    void value(const Value& value, std::size_t depth) {
        switch (value.kind()) {
        case Value::Kind::null:
            out_ += "null";
            return;
        case Value::Kind::boolean:
            out_ += *value.asBool() ? "true" : "false";
            return;
        case Value::Kind::integer:
            out_ += std::to_string(*value.asInteger());
            return;
        case Value::Kind::unsignedInteger:
            out_ += std::to_string(*value.asUnsignedInteger());
            return;
        case Value::Kind::real:
            real(*value.asReal());
            return;
        case Value::Kind::string:
            string(*value.asString());
            return;
        case Value::Kind::array:
            array(*value.asArray(), depth);
            return;
        case Value::Kind::object:
            object(*value.asObject(), depth);
            return;
        }
    }

    std::string take() && { return std::move(out_); }

private:
    void real(double number) {
        if (!std::isfinite(number)) {
            const std::string name = std::isnan(number) ? "Double.nan" : number > 0 ? "Double.inf" : "-Double.inf";
            throw EncodingError(name, {}, "Unable to encode " + name + " directly in JSON.");
        }
        out_ += formatReal(number);
    }

    void string(std::string_view text) {
        out_ += '"';
        // What needs no escape is copied a run at a time (a screenshot's Base64 is one run).
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(text, i);
                if (length == 0) {
                    throw EncodingError("String", {}, "Unable to encode a string that is not valid UTF-8.");
                }
                i += length;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !options_.escapeSlashes)) {
                ++i;
                continue;
            }
            out_.append(text.substr(plain, i - plain));
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '/':
                out_ += "\\/";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                out_ += "\\u00";
                out_ += kHexDigits[c >> 4];
                out_ += kHexDigits[c & 0xF];
            }
            plain = ++i;
        }
        out_.append(text.substr(plain));
        out_ += '"';
    }

    void newline(std::size_t depth) {
        out_ += '\n';
        out_.append(depth * 2, ' ');
    }

    // Empty containers are written as "[]" and "{}" in every layout, pretty ones included.
    void array(const Value::Array& elements, std::size_t depth) {
        if (elements.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) out_ += ',';
            if (options_.prettyPrinted) newline(depth + 1);
            value(elements[i], depth + 1);
        }
        if (options_.prettyPrinted) newline(depth);
        out_ += ']';
    }

    void object(const Value::Object& members, std::size_t depth) {
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        std::vector<const Value::Member*> order;
        order.reserve(members.size());
        for (const Value::Member& member : members) order.push_back(&member);
        if (options_.sortedKeys) {
            // std::string compares as unsigned bytes: UTF-8 byte order, which is also code
            // point order.
            std::stable_sort(order.begin(), order.end(),
                             [](const Value::Member* a, const Value::Member* b) { return a->key < b->key; });
        }
        out_ += '{';
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0) out_ += ',';
            if (options_.prettyPrinted) newline(depth + 1);
            string(order[i]->key);
            out_ += options_.prettyPrinted ? " : " : ":";
            value(order[i]->value, depth + 1);
        }
        if (options_.prettyPrinted) newline(depth);
        out_ += '}';
    }

    const CoderOptions& options_;
    std::string out_;
};

} // namespace

Value parse(std::string_view text) {
    // The parser takes a NUL byte for the end of the input and would accept whatever came before
    // it; the whole text must be one value, and a raw NUL is valid nowhere in JSON.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw DecodingError::dataCorrupted({}, std::string(kNotValidJSON),
                                           "Unexpected NUL byte at offset " + std::to_string(nul));
    }
    if (isBlankText(text))
        throw DecodingError::dataCorrupted({}, std::string(kNotValidJSON), std::string(emptyTextDescription));
    TreeBuilder builder(negativeZeroIntegerPositions(text));
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                           true, false);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing of the text: a caller that judges it must not
        // take it for malformed.
        throw;
    } catch (const std::exception& error) {
        builder.failure = parseFailureText(error.what());
    }
    if (!parsed) {
        throw DecodingError::dataCorrupted({}, std::string(kNotValidJSON),
                                           builder.failure.empty() ? std::string("Invalid JSON") : builder.failure);
    }
    return std::move(builder.root);
}

std::string write(const Value& value, const CoderOptions& options) {
    TextWriter writer(options);
    writer.value(value, 0);
    return std::move(writer).take();
}

// The shortest decimal digits that read back to the same double (std::to_chars), laid out like
// the platform's writer: plain notation for decimal exponents from -4 up to 20 (so 800.0 is
// "800", 1e20 is "100000000000000000000" and 0.0001 is "0.0001"), otherwise scientific with a
// signed exponent of at least two digits ("1e-07", "1.5e+300"). Never a trailing ".0".
std::string formatReal(double value) {
    // Only error texts show these; the writer refuses non-finite values before formatting.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::size_t pos = 0;
    std::string out;
    if (text[pos] == '-') {
        out += '-';
        ++pos;
    }
    const std::size_t exponentMark = text.find('e');
    std::string digits;
    for (std::size_t i = pos; i < exponentMark; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    int exponent = 0;
    std::string_view exponentText = text.substr(exponentMark + 1);
    if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    const auto count = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < 21) {
        if (exponent >= count - 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
        } else if (exponent >= 0) {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

} // namespace platform::json
