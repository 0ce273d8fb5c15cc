/*
 * Answers type lookups from one fixed table that is built on first use and only read afterwards.
 * The three lookups scan it from the front and wrap a pointer to the matching row, so two UTType
 * values are equal exactly when they point at the same row. The accessors read through that
 * pointer, and conformance climbs the table by looking up each parent's name again.
 */
#include "Platform/Desktop/UTType.hpp"

#include <algorithm>

namespace platform {

namespace {

using Entry = UTType::Entry;

// The registry: one entry per type, parents before the types that conform to them.
const std::vector<Entry>& registry() {
    // Allocated once and never deleted, so the row pointers inside UTType values stay valid even
    // during static destruction. Row order also decides ties, because the extension and MIME
    // lookups take the first match: "text/plain" gives public.plain-text, not the UTF-8 or UTF-16
    // rows below it.
    static const auto* table = new std::vector<Entry>{
        {"public.item", {}, std::nullopt, {}},
        {"public.content", {}, std::nullopt, {}},
        {"public.data", {"public.item"}, std::nullopt, {}},
        {"public.composite-content", {"public.content"}, std::nullopt, {}},
        {"public.directory", {"public.item"}, std::nullopt, {}},
        {"public.folder", {"public.directory"}, std::nullopt, {}},
        {"com.apple.package", {"public.directory"}, std::nullopt, {}},
        {"com.apple.bundle", {"public.directory"}, std::nullopt, {}},
        {"public.executable", {"public.item"}, std::nullopt, {}},
        {"com.apple.application", {"public.executable"}, std::nullopt, {}},
        {"com.apple.application-bundle", {"com.apple.application", "com.apple.bundle", "com.apple.package"}, std::nullopt, {"app"}},
        {"public.text", {"public.data", "public.content"}, std::nullopt, {}},
        {"public.plain-text", {"public.text"}, "text/plain", {"txt", "text"}},
        {"public.utf8-plain-text", {"public.plain-text"}, "text/plain", {}},
        {"public.utf16-plain-text", {"public.plain-text"}, "text/plain", {}},
        {"public.html", {"public.text"}, "text/html", {"html", "htm"}},
        {"public.rtf", {"public.text"}, "text/rtf", {"rtf"}},
        {"public.json", {"public.text"}, "application/json", {"json"}},
        {"public.url", {"public.data"}, std::nullopt, {}},
        {"public.file-url", {"public.url"}, std::nullopt, {}},
        {"public.image", {"public.data", "public.content"}, std::nullopt, {}},
        {"public.png", {"public.image"}, "image/png", {"png"}},
        {"public.jpeg", {"public.image"}, "image/jpeg", {"jpeg", "jpg", "jpe"}},
        {"public.tiff", {"public.image"}, "image/tiff", {"tiff", "tif"}},
        {"com.compuserve.gif", {"public.image"}, "image/gif", {"gif"}},
        {"com.microsoft.bmp", {"public.image"}, "image/bmp", {"bmp"}},
        {"public.heif-standard", {"public.image"}, "image/heif", {"heif"}},
        {"public.heic", {"public.heif-standard"}, "image/heic", {"heic"}},
        {"com.adobe.pdf", {"public.data", "public.composite-content"}, "application/pdf", {"pdf"}},
        {"public.audiovisual-content", {"public.data", "public.content"}, std::nullopt, {}},
        {"public.movie", {"public.audiovisual-content"}, std::nullopt, {}},
        {"public.mpeg-4", {"public.movie"}, "video/mp4", {"mp4"}},
        {"com.apple.quicktime-movie", {"public.movie"}, "video/quicktime", {"mov"}},
        {"public.archive", {"public.data"}, std::nullopt, {}},
        {"public.zip-archive", {"public.archive"}, "application/zip", {"zip"}},
    };
    return *table;
}

// The pointer returned is into the registry itself, and is null when no row has exactly this
// identifier.
const Entry* find(std::string_view identifier) {
    const auto& table = registry();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Entry& entry) { return entry.identifier == identifier; });
    return found == table.end() ? nullptr : &*found;
}

// Folds only A to Z and ignores the locale, so every other byte passes through unchanged.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

} // namespace

std::optional<UTType> UTType::make(std::string_view identifier) {
    const Entry* entry = find(identifier);
    if (entry == nullptr) return std::nullopt;
    return UTType(entry);
}

std::optional<UTType> UTType::fromFilenameExtension(std::string_view extension) {
    const std::string wanted = lowercasedASCII(extension);
    for (const Entry& entry : registry()) {
        // The table's extensions are lower case and have no dot, so folding the argument alone is
        // enough: "JPG" matches public.jpeg, while ".jpg" matches nothing.
        if (std::find(entry.extensions.begin(), entry.extensions.end(), wanted) != entry.extensions.end()) return UTType(&entry);
    }
    return std::nullopt;
}

std::optional<UTType> UTType::fromMIMEType(std::string_view mimeType) {
    const std::string wanted = lowercasedASCII(mimeType);
    for (const Entry& entry : registry()) {
        // A row without a MIME type compares unequal to every string, so types such as
        // public.image are never returned here.
        if (entry.mimeType == wanted) return UTType(&entry);
    }
    return std::nullopt;
}

const std::string& UTType::identifier() const { return entry_->identifier; }

const std::vector<std::string>& UTType::supertypes() const { return entry_->supertypes; }

const std::optional<std::string>& UTType::preferredMIMEType() const { return entry_->mimeType; }

std::optional<std::string> UTType::preferredFilenameExtension() const {
    // Calling front() on an empty vector is undefined, so types without extensions, such as
    // public.data, must leave here. Otherwise the row's order decides: public.jpeg answers "jpeg",
    // not "jpg".
    if (entry_->extensions.empty()) return std::nullopt;
    return entry_->extensions.front();
}

const std::vector<std::string>& UTType::filenameExtensions() const { return entry_->extensions; }

bool UTType::conforms(const UTType& other) const {
    // The registry has no cycles: its parents come first.
    std::vector<const Entry*> pending{entry_};
    while (!pending.empty()) {
        const Entry* entry = pending.back();
        pending.pop_back();
        // Tested before climbing, which is what makes a type conform to itself.
        if (entry == other.entry_) return true;
        // Every supertype named in the table needs a row of its own, since a null from find would
        // be dereferenced on the next pass. A shared ancestor may be visited twice, as
        // public.directory is for com.apple.application-bundle, which repeats work but cannot
        // change the answer.
        for (const auto& parent : entry->supertypes) pending.push_back(find(parent));
    }
    return false;
}

} // namespace platform
