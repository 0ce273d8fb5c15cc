#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Value.hpp"

namespace platform::json {

// The underlying error of a text that holds nothing but white space: it has no value at all.
inline constexpr std::string_view emptyTextDescription = "The text is empty.";

// Reads one JSON document (any value at the top, surrounded by optional white space). Text
// that is not well-formed JSON in UTF-8, or that nests arrays and objects deeper than 512
// levels, fails with a data-corrupted DecodingError "The given data was not valid JSON." whose
// underlying error says where ("parse error at line 1, column 2: …"), or is
// `emptyTextDescription` for a text of white space alone. A key repeated in an object keeps its
// last value.
Value parse(std::string_view text);

// Writes `value` byte-exactly in the form `options` selects (only the layout settings are
// read: pretty printing, key order, slash escaping). Fails with an EncodingError for a
// non-finite real or text that is not valid UTF-8.
std::string write(const Value& value, const CoderOptions& options);

// The JSON text of a real number as every writer prints it: the shortest form that reads back
// to the same value, without a trailing ".0". See Text.cpp for the notation rule. Non-finite
// values give "nan", "inf" and "-inf" (for messages; they are never written as JSON).
std::string formatReal(double value);

} // namespace platform::json
