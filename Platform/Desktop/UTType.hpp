#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A uniform type identifier known to the platform's type registry: its identifier, the types it
// conforms to directly, its preferred MIME type and its file-name extensions. Conformance is
// reflexive and transitive ("public.png" conforms to "public.image", "public.data" and
// "public.item"). An identifier the registry does not know is no type.
class UTType {
public:
    // The registered type with this identifier (compared exactly); nothing for any other.
    [[nodiscard]] static std::optional<UTType> make(std::string_view identifier);
    // The first registered type with this file-name extension (compared without regard to case).
    [[nodiscard]] static std::optional<UTType> fromFilenameExtension(std::string_view extension);
    // The first registered type whose preferred MIME type this is (without regard to case).
    [[nodiscard]] static std::optional<UTType> fromMIMEType(std::string_view mimeType);

    const std::string& identifier() const;
    // The types it conforms to directly, in the registry's order.
    const std::vector<std::string>& supertypes() const;
    const std::optional<std::string>& preferredMIMEType() const;
    // The first of its extensions; nothing when it has none.
    std::optional<std::string> preferredFilenameExtension() const;
    const std::vector<std::string>& filenameExtensions() const;
    bool conforms(const UTType& other) const;

    friend bool operator==(const UTType& a, const UTType& b) { return a.entry_ == b.entry_; }

    struct Entry {
        std::string identifier;
        std::vector<std::string> supertypes;
        std::optional<std::string> mimeType;
        std::vector<std::string> extensions;
    };

private:
    explicit UTType(const Entry* entry) : entry_(entry) {}
    const Entry* entry_;
};

} // namespace platform
