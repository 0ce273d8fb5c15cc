#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik {

// The automation library's one JSON configuration (the bridge has its own): pretty-printed
// with two-space indentation and " : " between key and value, keys sorted, "/" escaped,
// dates as ISO-8601 UTC without fractional seconds (a fraction is refused on reading),
// non-finite numbers refused.
class JSONCoding {
public:
    JSONCoding() = delete;

    class Encoder {
    public:
        template <typename T> std::string encode(const T& value) const {
            return platform::json::encode(value, options());
        }
        static constexpr platform::json::CoderOptions options() {
            return platform::json::CoderOptions::shared();
        }
    };

    class Decoder {
    public:
        // Fails with platform::json::DecodingError only, or std::bad_alloc when memory runs out.
        template <typename T> T decode(std::string_view text) const {
            return platform::json::decode<T>(text, options());
        }
        template <typename T> T decode(const platform::Bytes& data) const {
            return platform::json::decode<T>(data, options());
        }
        static constexpr platform::json::CoderOptions options() {
            return platform::json::CoderOptions::shared();
        }
    };

    static Encoder makeEncoder() { return Encoder(); }
    static Decoder makeDecoder() { return Decoder(); }
    // The shared instances, configured exactly like fresh ones.
    static const Encoder& encoder();
    static const Decoder& decoder();
};

} // namespace tovik
