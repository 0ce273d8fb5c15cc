#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::desktop {

// The picker's status document: whether a pick is under way, and its outcome.
struct ProjectStatus {
    bool pending = false;
    std::optional<std::string> path;
    std::optional<std::string> error;

    friend bool operator==(const ProjectStatus&, const ProjectStatus&) = default;
};

} // namespace zef::desktop

// Written only: the host application reads it.
template <>
struct platform::json::Coding<zef::desktop::ProjectStatus> {
    static void encode(Encoder& encoder, const zef::desktop::ProjectStatus& value) {
        auto object = encoder.object();
        object.encode("pending", value.pending);
        // Always present, null when there is no folder; the error only when there is one.
        if (value.path) {
            object.encode("path", *value.path);
        } else {
            object.encodeNull("path");
        }
        object.encodeIfPresent("error", value.error);
    }
};
