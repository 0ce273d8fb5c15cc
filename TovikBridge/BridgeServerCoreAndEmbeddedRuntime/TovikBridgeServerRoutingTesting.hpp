#pragma once

// What the routing, intake and serving tests share: a window service whose list can fail,
// return a value that cannot be written, or hold its caller until the test lets it go, and
// daemon controls that count their activity hooks.

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::fakes {

inline std::set<TovikBridgeOperation> everyOperation() {
    std::set<TovikBridgeOperation> all;
    for (const auto op : platform::allCases<TovikBridgeOperation>()) all.insert(op);
    return all;
}

class ListingWindows final : public automation::WindowManagementServiceProtocol {
public:
    using automation::WindowManagementServiceProtocol::closeWindow;
    using automation::WindowManagementServiceProtocol::maximizeWindow;
    using automation::WindowManagementServiceProtocol::minimizeWindow;
    using automation::WindowManagementServiceProtocol::moveWindow;
    using automation::WindowManagementServiceProtocol::resizeWindow;
    using automation::WindowManagementServiceProtocol::setWindowBounds;

    // Called inside every list, before it answers; may suspend or throw.
    std::function<void()> duringList;
    // A width that cannot be written as JSON.
    bool unwritable = false;
    std::atomic<std::int64_t> lists{0};

    std::vector<automation::ServiceWindowInfo> listWindows(const automation::WindowTarget&) override {
        ++lists;
        if (duringList) duringList();
        automation::ServiceWindowInfo info;
        info.windowID = 7;
        info.title = "Slider";
        info.bounds = platform::Rect{{10, 20}, {unwritable ? std::numeric_limits<double>::quiet_NaN() : 300, 200}};
        return {info};
    }
    std::optional<automation::ServiceWindowInfo> getFocusedWindow() override { return std::nullopt; }
    void closeWindow(const automation::WindowTarget&) override { mutated(); }
    void minimizeWindow(const automation::WindowTarget&) override { mutated(); }
    void maximizeWindow(const automation::WindowTarget&) override { mutated(); }
    void moveWindow(const automation::WindowTarget&, platform::Point) override { mutated(); }
    void resizeWindow(const automation::WindowTarget&, platform::Size) override { mutated(); }
    void setWindowBounds(const automation::WindowTarget&, platform::Rect) override { mutated(); }
    void focusWindow(const automation::WindowTarget&) override { mutated(); }

private:
    [[noreturn]] static void mutated() { throw TovikError::invalidInput("no mutation reaches this service"); }
};

// Counts the activity hooks; conditional ones may refuse new work.
class CountingDaemon : public TovikConditionalDaemonControlProviding {
public:
    bool accepting = true;
    std::int64_t starts = 0;
    std::int64_t ends = 0;
    std::int64_t statusReads = 0;

    TovikDaemonStatus currentDaemonStatus() override {
        ++statusReads;
        TovikDaemonStatus status;
        status.running = true;
        return status;
    }
    bool requestDaemonStop() override { return false; }
    bool requestDaemonStop(std::int32_t) override { return false; }
    void recordActivityStart(TovikBridgeOperation) override { ++starts; }
    void recordActivityEnd(TovikBridgeOperation) override { ++ends; }
    bool beginDaemonActivity(TovikBridgeOperation) override {
        if (accepting) ++starts;
        return accepting;
    }
};

// The same counting without the conditional face.
class PlainDaemon final : public TovikDaemonControlProviding {
public:
    std::int64_t starts = 0;
    std::int64_t ends = 0;

    TovikDaemonStatus currentDaemonStatus() override { return TovikDaemonStatus{}; }
    bool requestDaemonStop() override { return false; }
    void recordActivityStart(TovikBridgeOperation) override { ++starts; }
    void recordActivityEnd(TovikBridgeOperation) override { ++ends; }
};

// The error envelope a response document holds; fails the test for anything else.
inline TovikBridgeErrorEnvelope errorIn(const platform::Bytes& bytes) {
    const auto response =
        platform::json::decode<TovikBridgeResponse>(platform::stringOf(bytes), platform::json::CoderOptions::bridge());
    if (const auto* error = response.as<TovikBridgeResponse::Error>()) return error->value;
    ADD_FAILURE() << "not an error: " << platform::stringOf(bytes);
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "not an error");
}

} // namespace tovik::bridge::fakes
