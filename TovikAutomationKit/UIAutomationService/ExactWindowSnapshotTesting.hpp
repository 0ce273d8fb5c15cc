#pragma once

// A snapshot of one exact window for tests: what a modifier click into that window needs of the
// snapshot it names. Nothing here is used outside tests.

#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"

namespace tovik::automation::testing {

// The application and window a snapshot was taken of.
struct SnapshotWindow {
    std::string applicationName;
    std::string bundleIdentifier;
    std::string title;
    WindowMutationIdentity identity;
    platform::Rect bounds;
};

// Detection result `id` of `window` with no elements, its capture taken from the window's bounds
// (one image point per screen point).
inline ElementDetectionResult exactWindowSnapshot(const std::string& id, const SnapshotWindow& window) {
    WindowContext context;
    context.applicationName = window.applicationName;
    context.applicationBundleId = window.bundleIdentifier;
    context.applicationProcessId = window.identity.ownerProcessIdentifier;
    context.applicationProcessStartIdentity = window.identity.ownerProcessStartIdentity;
    context.windowTitle = window.title;
    context.windowID = window.identity.windowID;
    context.windowBounds = window.bounds;
    context.windowMutationIdentity = window.identity;
    ElementDetectionResult result{id, "", DetectedElements{},
                                  DetectionMetadata(0.1, 0, "Ulmark", {}, context, false)};
    CaptureCoordinateContext coordinates;
    coordinates.referenceID = id;
    coordinates.logicalBounds = window.bounds;
    coordinates.deliveredImageSize = platform::Size{window.bounds.width(), window.bounds.height()};
    coordinates.window = CaptureCoordinateContext::WindowIdentity{window.identity.windowID, window.title, 0,
                                                                  std::nullopt, std::nullopt};
    result.metadata.captureCoordinateContext = coordinates;
    return result;
}

} // namespace tovik::automation::testing
