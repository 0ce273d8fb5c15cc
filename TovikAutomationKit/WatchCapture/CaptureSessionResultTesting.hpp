/*
 * Supplies tests with a fixed session result whose paths all start with the given directory. It
 * only builds values in memory and creates no files. Each call returns a fresh copy, so a test can
 * alter its own freely.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"

namespace tovik::automation::testing {

// A complete live result over the given directory, every optional field of the nested records
// filled so that a coding round trip exercises them.
inline CaptureSessionResult sampleCaptureSessionResult(const std::string& root, std::int64_t frameCount = 2) {
    // Only this list follows `frameCount`; the statistics and the sampled indexes 0 and 1 stay the
    // same, even for a count of 0.
    std::vector<CaptureFrameInfo> frames;
    for (std::int64_t i = 0; i < frameCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "keep-%04lld.png", static_cast<long long>(i));
        // Index 1 under "/r" gives the path "/r/keep-0001.png". From the second frame on the
        // change is 0.1 + 0.2, which is 0.30000000000000004 as a double and reads back equal only
        // if all digits are written.
        frames.push_back(
            CaptureFrameInfo{i, root + "/" + name, name, i * 250, i == 0 ? 100.0 : 0.1 + 0.2,
                             i == 0 ? CaptureFrameInfo::Reason::first : CaptureFrameInfo::Reason::motion,
                             std::vector<platform::Rect>{platform::Rect(1.5, 2, 30, 40.25)},
                             std::string(64, 'a'), std::string("legacy")});
    }
    CaptureScope scope;
    scope.kind = CaptureScope::Kind::region;
    scope.region = platform::Rect(10, 20, 300, 200);
    // The inherited option members come first, in declaration order, and the video settings last.
    CaptureOptionsSnapshot options{5,      2,
                                   8,      2.5,
                                   1,      400,
                                   30,     100,
                                   true,   CaptureFocus::background,
                                   1920.5, CaptureOptions::DiffStrategy::quality,
                                   12,     CaptureVideoOptionsSnapshot{std::nullopt, 250, 4, 0, 5000, false}};
    // The contact sheet's digest uses another letter than the frames', so a mix-up shows. One
    // warning has no details and one has a map, which covers both forms.
    return CaptureSessionResult{
        CaptureSessionResult::Source::live,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::move(frames),
        CaptureContactSheet{root + "/contact.png",
                            "contact.png",
                            6,
                            1,
                            platform::Size{200, 200},
                            {0, 1},
                            std::string(64, 'b')},
        root + "/metadata.json",
        CaptureStats(5000, 4900, 2, 8, 12, 10, 1, 8, 2.04, 0.4, false, 2, 1, false, false),
        scope,
        "quality",
        "w256",
        options,
        {CaptureWarning{CaptureWarning::Code::noMotion, "No motion", std::nullopt},
         CaptureWarning{CaptureWarning::Code::autoclean, "Autoclean removed 1 old capture sessions",
                        std::map<std::string, std::string>{{"session", "s-1"}}}}};
}

} // namespace tovik::automation::testing
