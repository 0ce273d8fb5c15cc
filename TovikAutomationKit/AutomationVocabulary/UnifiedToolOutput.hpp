#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// The parts of the envelope that do not depend on the payload, coded once.
struct UnifiedToolOutputParts {
#define TOVIK_TOOL_OUTPUT_STATUS_CASES(X) X(success, "success") X(partial, "partial") X(failed, "failed")
    PLATFORM_NESTED_ENUM(Status, TOVIK_TOOL_OUTPUT_STATUS_CASES)
#undef TOVIK_TOOL_OUTPUT_STATUS_CASES

#define TOVIK_TOOL_OUTPUT_HIGHLIGHT_KIND_CASES(X) X(primary, "primary") X(warning, "warning") X(info, "info")
    PLATFORM_NESTED_ENUM(HighlightKind, TOVIK_TOOL_OUTPUT_HIGHLIGHT_KIND_CASES)
#undef TOVIK_TOOL_OUTPUT_HIGHLIGHT_KIND_CASES

    struct Highlight {
        std::string label;
        std::string value;
        HighlightKind kind = HighlightKind::info;

        static constexpr std::string_view typeName = "Highlight";
        void encode(platform::json::Encoder& encoder) const;
        static Highlight decode(const platform::json::Decoder& decoder);
    };

    // What a reader should know at a glance.
    struct Summary {
        std::string brief;
        std::optional<std::string> detail;
        Status status = Status::success;
        // Names chosen by the producer.
        std::map<std::string, std::int64_t> counts;
        std::vector<Highlight> highlights;

        static constexpr std::string_view typeName = "Summary";
        void encode(platform::json::Encoder& encoder) const;
        static Summary decode(const platform::json::Decoder& decoder);
    };

    // How the result came about.
    struct Metadata {
        // Seconds.
        double duration = 0;
        std::vector<std::string> warnings;
        std::vector<std::string> hints;

        static constexpr std::string_view typeName = "Metadata";
        void encode(platform::json::Encoder& encoder) const;
        static Metadata decode(const platform::json::Decoder& decoder);
    };

protected:
    // The platform's default settings, pretty-printed with sorted keys when asked.
    static platform::json::CoderOptions options(bool prettyPrinted);
};

// The envelope of an inventory result: the payload, a summary with counts and highlights, and
// metadata. `Data` is any JSON-codable payload.
template <typename Data> struct UnifiedToolOutput : UnifiedToolOutputParts {
    Data data;
    Summary summary;
    Metadata metadata;

    UnifiedToolOutput(Data newData, Summary newSummary, Metadata newMetadata)
        : data(std::move(newData)), summary(std::move(newSummary)), metadata(std::move(newMetadata)) {}

    // Throws the encoder's error unchanged.
    std::string toJSON(bool prettyPrinted) const {
        return platform::json::encode(*this, options(prettyPrinted));
    }

    static constexpr std::string_view typeName = "UnifiedToolOutput";
    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("data", data);
        object.encode("summary", summary);
        object.encode("metadata", metadata);
    }
    static UnifiedToolOutput decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        return UnifiedToolOutput(object.decode<Data>("data"), object.decode<Summary>("summary"),
                                 object.decode<Metadata>("metadata"));
    }
};

} // namespace tovik::automation
