// The foundation's JSON text: whatever the reader accepts, each of the four writer forms must be
// a fixed point after one trip. The first written text may differ from the input (spacing, key
// order, number spelling), but reading it and writing it again in the same form must give the
// same bytes, or a value changes on every hop through the wire, a digest or a file. The reader
// may only refuse with a DecodingError; the writer may not refuse what the reader built.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Core/Json/Text.hpp"

namespace {

namespace json = platform::json;

[[noreturn]] void fail(std::string_view form, std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(form.size()), form.data(),
                 static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string written(const json::Value& value, const json::CoderOptions& options, std::string_view form) {
    try {
        return json::write(value, options);
    } catch (const json::EncodingError& error) {
        fail(form, "a value the reader built does not write", error.what());
    }
}

void checkFixedPoint(const json::Value& parsed, const json::CoderOptions& options, std::string_view form) {
    const std::string second = written(parsed, options, form);
    json::Value reread;
    try {
        reread = json::parse(second);
    } catch (const json::DecodingError& error) {
        fail(form, "written text does not read back", second + " (" + error.what() + ")");
    }
    const std::string third = written(reread, options, form);
    if (third != second) fail(form, "written text changes on the next trip", second + " became " + third);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value parsed;
    try {
        parsed = json::parse(text);
    } catch (const json::DecodingError&) {
        return 0;
    }
    checkFixedPoint(parsed, json::CoderOptions::shared(), "shared");
    checkFixedPoint(parsed, json::CoderOptions::bridge(), "bridge");
    checkFixedPoint(parsed, json::CoderOptions::canonical(), "canonical");
    checkFixedPoint(parsed, json::CoderOptions::plain(), "plain");
    return 0;
}
