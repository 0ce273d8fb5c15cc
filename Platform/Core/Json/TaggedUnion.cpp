/*
 * Writes a case without payload as an empty nested object and finds, for the reader, the one
 * member that names a case.
 */
#include "Platform/Core/Json/TaggedUnion.hpp"

#include <algorithm>

namespace platform::json {

void encodeCase(Encoder& encoder, std::string_view caseName) {
    encoder.object().nestedObject(caseName, [](ObjectWriter&) {});
}

// caseName_ is declared before inner_, so it is already constructed when open() assigns to it;
// swapping the two members would break this.
CaseReader::CaseReader(const Decoder& decoder, std::span<const std::string_view> caseNames,
                       std::string_view unionTypeName)
    : inner_(open(decoder, caseNames, unionTypeName, caseName_)) {}

ObjectReader CaseReader::open(const Decoder& decoder, std::span<const std::string_view> caseNames,
                              std::string_view unionTypeName, std::string& caseName) {
    // Fails on a value that is not an object, so asObject() below has an object to return.
    const ObjectReader outer = decoder.object();
    const std::string* found = nullptr;
    std::size_t count = 0;
    const Value::Object& members = *decoder.value().asObject();
    for (const Value::Member& member : members) {
        if (std::find(caseNames.begin(), caseNames.end(), std::string_view(member.key)) == caseNames.end()) continue;
        ++count;
        found = &member.key;
    }
    if (count != 1) decoder.typeMismatch(std::string(unionTypeName), "Invalid number of keys found, expected one.");
    caseName = *found;
    return outer.nestedObject(*found);
}

} // namespace platform::json
