#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"

namespace tovik::automation {
namespace {

CaptureResult resultFor(std::string label) {
    return CaptureResult{{},
                         std::move(label),
                         CaptureMetadata(platform::Size{1, 1}, CaptureMode::screen, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, platform::Date()),
                         std::nullopt};
}

// Records every requirement call with the feedback and scale it got; captures by window id
// only when asked to.
class RecordingCaptureService : public ScreenCaptureServiceProtocol {
public:
    std::vector<std::string> calls;
    bool inMainDomain = true;

    void record(std::string name, CaptureVisualizerMode mode, CaptureScalePreference scale) {
        inMainDomain = inMainDomain && platform::MainActor::isCurrent();
        calls.push_back(name + ":" + std::string(platform::rawValue(mode)) + ":" +
                        std::string(platform::rawValue(scale)));
    }

    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, CaptureVisualizerMode mode,
                                CaptureScalePreference scale) override {
        record("screen" + std::to_string(displayIndex.value_or(-1)), mode, scale);
        return resultFor("screen");
    }
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode mode, CaptureScalePreference scale) override {
        record("app " + appIdentifier + std::to_string(windowIndex.value_or(-1)), mode, scale);
        return resultFor("app");
    }
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;
    CaptureResult captureFrontmost(CaptureVisualizerMode mode, CaptureScalePreference scale) override {
        record("frontmost", mode, scale);
        return resultFor("frontmost");
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode mode,
                              CaptureScalePreference scale) override {
        record("area" + std::to_string(rect.width()), mode, scale);
        return resultFor("area");
    }
    bool hasScreenRecordingPermission() override { return true; }
};

class EngineAwareService : public EngineAwareScreenCaptureServiceProtocol {
public:
    std::optional<CaptureEnginePreference> current;
    std::vector<CaptureEnginePreference> scopes;

    CaptureTransactionGateOwner captureTransactionGateOwner() const override {
        return CaptureTransactionGateOwner::service;
    }
    CaptureResult captureScreen(std::optional<std::int64_t>, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        return resultFor(current ? std::string(platform::rawValue(*current)) : "none");
    }
    CaptureResult captureWindow(const std::string&, std::optional<std::int64_t>, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        return resultFor("app");
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        return resultFor("window " + std::to_string(windowID));
    }
    using EngineAwareScreenCaptureServiceProtocol::captureArea;
    using EngineAwareScreenCaptureServiceProtocol::captureFrontmost;
    using EngineAwareScreenCaptureServiceProtocol::captureScreen;
    using EngineAwareScreenCaptureServiceProtocol::captureWindow;
    CaptureResult captureFrontmost(CaptureVisualizerMode, CaptureScalePreference) override {
        return resultFor("f");
    }
    CaptureResult captureArea(const platform::Rect&, CaptureVisualizerMode, CaptureScalePreference) override {
        return resultFor("a");
    }
    bool hasScreenRecordingPermission() override { return false; }

protected:
    void runWithCaptureEngine(CaptureEnginePreference preference,
                              const std::function<void()>& operation) override {
        scopes.push_back(preference);
        const std::optional<CaptureEnginePreference> previous = current;
        current = preference;
        try {
            operation();
        } catch (...) {
            current = previous;
            throw;
        }
        current = previous;
    }
};

TEST(ScreenCaptureServiceProtocolTest, ShortFormsAskForNoFeedbackAtOnePixelPerPoint) {
    RecordingCaptureService service;
    EXPECT_EQ(service.captureScreen(2).savedPath, "screen");
    service.captureWindow("Editor", std::nullopt);
    service.captureFrontmost();
    service.captureArea(platform::Rect(0, 0, 5, 5));
    EXPECT_EQ(service.calls,
              (std::vector<std::string>{"screen2:none:logical1x", "app Editor-1:none:logical1x",
                                        "frontmost:none:logical1x", "area5.000000:none:logical1x"}));
    EXPECT_TRUE(service.inMainDomain);
    EXPECT_EQ(service.captureTransactionGateOwner(), CaptureTransactionGateOwner::caller);
}

TEST(ScreenCaptureServiceProtocolTest, WindowIdCaptureIsRefusedUnlessProvided) {
    RecordingCaptureService service;
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form);
        try {
            if (form == 0) {
                service.captureWindow(std::uint32_t{7});
            } else {
                service.captureWindow(std::uint32_t{7}, CaptureVisualizerMode::watchCapture,
                                      CaptureScalePreference::native);
            }
            ADD_FAILURE() << "captured";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.domain(), "Tovik");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.localizedDescription(),
                      "captureWindow(windowID:) is not supported by this capture service");
        }
    }
    EXPECT_TRUE(service.calls.empty());

    EngineAwareService capable;
    EXPECT_EQ(capable.captureWindow(std::uint32_t{4294967295u}).savedPath, "window 4294967295");
}

TEST(EngineAwareScreenCaptureServiceProtocolTest, ScopesTheEngineOverTheOperationAndReturnsItsValue) {
    EngineAwareService engineAware;
    RecordingCaptureService plain;
    ScreenCaptureServiceProtocol* services[] = {&engineAware, &plain};
    EXPECT_NE(dynamic_cast<EngineAwareScreenCaptureServiceProtocol*>(services[0]), nullptr);
    EXPECT_EQ(dynamic_cast<EngineAwareScreenCaptureServiceProtocol*>(services[1]), nullptr);

    auto& service = *dynamic_cast<EngineAwareScreenCaptureServiceProtocol*>(services[0]);
    const std::optional<std::string> inside = service.withCaptureEngine(CaptureEnginePreference::legacy, [&] {
        EXPECT_TRUE(platform::MainActor::isCurrent());
        return service.captureScreen(std::nullopt).savedPath;
    });
    EXPECT_EQ(inside, "legacy");
    EXPECT_EQ(service.captureScreen(std::nullopt).savedPath, "none");

    bool ran = false;
    service.withCaptureEngine(CaptureEnginePreference::modern, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(service.withCaptureEngine(CaptureEnginePreference::auto_,
                                           []() -> int { throw platform::CancellationError(); }),
                 platform::CancellationError);
    EXPECT_EQ(engineAware.scopes,
              (std::vector{CaptureEnginePreference::legacy, CaptureEnginePreference::modern,
                           CaptureEnginePreference::auto_}));
    EXPECT_FALSE(engineAware.current);
}

} // namespace
} // namespace tovik::automation
