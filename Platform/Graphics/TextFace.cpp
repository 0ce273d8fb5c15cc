/*
 * Holds one process-wide lookup behind a mutex. Fetching a face copies the lookup under the lock
 * and calls the copy after releasing it, so a slow lookup delays no other caller, and one that
 * installs a replacement does not deadlock.
 */
#include "Platform/Graphics/TextFace.hpp"

#include <mutex>

namespace platform::graphics {

namespace {

// Built on first use, so static initialisers elsewhere may already install a lookup.
std::mutex& textFaceLookupMutex() {
    static std::mutex mutex;
    return mutex;
}

TextFaceLookup& installedTextFaceLookup() {
    static TextFaceLookup lookup;
    return lookup;
}

} // namespace

void installTextFaceLookup(TextFaceLookup lookup) {
    const std::lock_guard lock(textFaceLookupMutex());
    installedTextFaceLookup() = std::move(lookup);
}

std::shared_ptr<const TextFace> boldSansTextFace() {
    TextFaceLookup lookup;
    {
        const std::lock_guard lock(textFaceLookupMutex());
        lookup = installedTextFaceLookup();
    }
    if (!lookup)
        throw TextFaceUnavailableError("This process has no font engine to draw text with");
    auto face = lookup();
    if (!face)
        throw TextFaceUnavailableError("The font engine found no face to draw text with");
    return face;
}

} // namespace platform::graphics
