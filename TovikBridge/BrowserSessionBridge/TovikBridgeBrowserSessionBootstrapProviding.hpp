#pragma once

namespace tovik::bridge {

// The host application's provider of scoped browser sessions. The bridge host only asks whether
// one is available; the session operations come with the browser session subsystem.
class TovikBridgeBrowserSessionBootstrapProviding {
public:
    virtual ~TovikBridgeBrowserSessionBootstrapProviding() = default;

    virtual bool supportsBrowserSessionBootstrap() const = 0;
};

} // namespace tovik::bridge
