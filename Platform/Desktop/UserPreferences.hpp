#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/PayloadEnum.hpp"

namespace platform::preferences {

// One value of another program's preferences, as far as its readers care: text, raw bytes, or
// a value of some other kind.
class PreferenceValue {
public:
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Data {
        std::string bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    static PreferenceValue text(std::string value) { return PreferenceValue(Text{std::move(value)}); }
    static PreferenceValue data(std::string bytes) { return PreferenceValue(Data{std::move(bytes)}); }
    static PreferenceValue other() { return PreferenceValue(Other{}); }
    PLATFORM_PAYLOAD_ACCESSORS(PreferenceValue, Text, Data, Other)
};

// The current user's preferences of other applications, read only.
class Backend {
public:
    virtual ~Backend() = default;
    // The value under `key` in the application domain `domain`; nothing when there is none.
    virtual std::optional<PreferenceValue> copyAppValue(const std::string& key,
                                                        const std::string& domain) = 0;
};

// The installed reader; one that knows no preferences until something else is installed (this
// system has no preference store of its own).
std::shared_ptr<Backend> backend();
// Replaces the reader; null restores the empty one.
void installBackend(std::shared_ptr<Backend> reader);

} // namespace platform::preferences
