#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/StartIdentityObservation.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"

namespace tovik::automation {

// What the system itself says about process generations and windows: the one reader of process
// start identities and the one place where windows are pinned to their owner's generation and
// proven again before a mutation. Stateless and callable from any thread (worker threads
// included): it never enters the main domain, and it reads the live process information and
// window list through the platform seams on every call. Failures are absent values, false or
// empty lists, never errors.
class SystemIdentityResolver {
public:
    SystemIdentityResolver() = delete;

    // A start-identity read with the reason when there is none.
    using ProcessStartIdentityObservation = platform::process::StartIdentityObservation;

    struct ProcessCredentials {
        std::int32_t processIdentifier = 0;
        std::uint32_t effectiveUserID = 0;
        friend bool operator==(const ProcessCredentials&, const ProcessCredentials&) = default;
    };

    // One window id looked up in the catalog. Only `absent` proves the window is gone.
    class ExactWindowCatalogObservation {
    public:
        struct Present {
            platform::Value entry;
            friend bool operator==(const Present&, const Present&) = default;
        };
        struct Absent {
            friend bool operator==(const Absent&, const Absent&) = default;
        };
        struct Unavailable {
            friend bool operator==(const Unavailable&, const Unavailable&) = default;
        };
        static ExactWindowCatalogObservation present(platform::Value entry) {
            return ExactWindowCatalogObservation(Present{std::move(entry)});
        }
        static ExactWindowCatalogObservation absent() { return ExactWindowCatalogObservation(Absent{}); }
        static ExactWindowCatalogObservation unavailable() { return ExactWindowCatalogObservation(Unavailable{}); }
        PLATFORM_PAYLOAD_ACCESSORS(ExactWindowCatalogObservation, Present, Absent, Unavailable)
    };

    // The expected state of a window from which an identity is pinned.
    struct WindowMutationSnapshot {
        std::uint32_t windowID = 0;
        std::int32_t ownerProcessIdentifier = 0;
        std::uint64_t ownerProcessStartIdentity = 0;
        platform::Rect bounds;
        std::optional<bool> isMinimized;
    };

    // Catalog entries (dictionaries) for window-list options relative to a window; nothing when
    // the list cannot be read or is not a list of dictionaries.
    using WindowListProvider =
        std::function<std::optional<std::vector<platform::Value>>(std::uint32_t options, std::uint32_t relativeToWindow)>;
    using WindowIdentityProvider = std::function<std::optional<SystemWindowIdentity>(std::uint32_t windowID)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;

    static std::optional<std::uint64_t> processStartIdentity(std::int32_t pid);
    static ProcessStartIdentityObservation processStartIdentityObservation(std::int32_t pid);

    // The live window list through the platform seam.
    static std::optional<std::vector<platform::Value>> copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow);

    static ExactWindowCatalogObservation exactWindowCatalogObservation(std::uint32_t windowID,
                                                                       const WindowListProvider& windowListProvider = copyWindowList);
    // One catalog entry as an identity (no owner start identity); nothing when a required value
    // is missing or out of range.
    static std::optional<SystemWindowIdentity> windowIdentity(const platform::Value& from);
    static std::optional<SystemWindowIdentity> windowIdentity(std::uint32_t windowID);
    static std::optional<std::int32_t> windowOwnerProcessIdentifier(std::uint32_t windowID);
    static std::vector<SystemWindowIdentity> windowIdentities(std::int32_t ownerProcessIdentifier);
    static std::optional<SystemWindowIdentity> stableWindowIdentity(
        std::uint32_t windowID, const WindowIdentityProvider& windowIdentityProvider = defaultWindowIdentity,
        const ProcessStartIdentityProvider& processStartIdentityProvider = processStartIdentity);

    static std::optional<WindowMutationIdentity> windowMutationIdentity(std::uint32_t windowID);
    static std::optional<WindowMutationIdentity> windowMutationIdentity(std::uint32_t windowID,
                                                                        std::int32_t expectedOwnerProcessIdentifier,
                                                                        std::uint64_t expectedOwnerProcessStartIdentity,
                                                                        const platform::Rect& expectedBounds,
                                                                        std::optional<bool> isMinimized);
    static std::optional<WindowMutationIdentity> windowMutationIdentity(
        const WindowMutationSnapshot& snapshot,
        const ProcessStartIdentityProvider& processStartIdentityProvider = processStartIdentity,
        const WindowIdentityProvider& windowIdentityProvider = defaultWindowIdentity);

    static bool validateWindowMutationIdentity(const WindowMutationIdentity& identity);
    static bool validateWindowMutationIdentity(const WindowMutationIdentity& identity, const platform::Rect& expectedBounds);
    static bool validateWindowMutationOwnerGeneration(const WindowMutationIdentity& identity);
    static std::optional<WindowMutationIdentity> repinWindowMutationIdentity(const WindowMutationIdentity& identity,
                                                                             const platform::Rect& expectedBounds,
                                                                             double tolerance);

    // Loose number reads of catalog values: an integer (a real number's integer part), or a
    // real. Nothing for a value that is not a number or not finite.
    static std::optional<std::int64_t> intValue(const platform::Value* value);
    static std::optional<double> cgFloatValue(const platform::Value* value);
    // The rectangle of a bounds dictionary: all four of X, Y, Width and Height as finite numbers.
    static std::optional<platform::Rect> rectFromDictionary(const platform::Value* value);
    // A window number within 0…4294967295 and an owner within the signed 32-bit range; anything
    // else counts as missing.
    static std::optional<std::uint32_t> windowNumber(const platform::Value& entry);
    static std::optional<std::int32_t> ownerProcessIdentifier(const platform::Value& entry);
    // The first entry whose window number is `windowID`.
    static std::optional<platform::Value> entryNumbered(std::uint32_t windowID, const std::vector<platform::Value>& entries);

private:
    static std::optional<SystemWindowIdentity> defaultWindowIdentity(std::uint32_t windowID) {
        return windowIdentity(windowID);
    }
    // The owner of a pinned identity, when its window id and owner are in range and the owner's
    // live generation is the pinned one.
    static bool ownerGenerationHolds(const WindowMutationIdentity& identity);
    static std::optional<SystemWindowIdentity> liveCatalogIdentity(std::uint32_t windowID);
};

} // namespace tovik::automation
