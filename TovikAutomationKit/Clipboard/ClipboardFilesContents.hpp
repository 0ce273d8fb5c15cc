#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The file URLs a clipboard read found, in pasteboard order. Producers never write an empty
// list: no files means `present` false and no list.
struct ClipboardFilesContents {
    struct File {
        std::string url;  // as the pasteboard advertised it
        std::string path; // its decoded absolute path

        friend bool operator==(const File&, const File&) = default;

        static constexpr std::string_view typeName = "File";
        void encode(platform::json::Encoder& encoder) const;
        static File decode(const platform::json::Decoder& decoder);
    };

    bool present = false;
    std::optional<std::vector<File>> files;
    std::int64_t change_count = 0;

    friend bool operator==(const ClipboardFilesContents&, const ClipboardFilesContents&) = default;

    static constexpr std::string_view typeName = "ClipboardFilesContents";
    void encode(platform::json::Encoder& encoder) const;
    static ClipboardFilesContents decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
