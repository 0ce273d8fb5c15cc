#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/OpenPanel.hpp"

namespace platform::sim {

// A simulated panel: it records how it was configured and completes as its script says.
// Thread-safe, so a test may finish a panel that stays open from its own thread.
class SimOpenPanel final : public openpanel::OpenPanel {
public:
    using Post = std::function<void(std::function<void()>)>;

    // What a begun panel does by itself.
    struct Outcome {
        std::int64_t response = openpanel::kModalResponseCancel;
        std::optional<std::string> path; // the chosen item, for a response of OK
        bool staysOpen = false;          // waits for `finish` or `cancel`

        static Outcome cancel() { return {}; }
        static Outcome choose(std::string path) { return {openpanel::kModalResponseOK, std::move(path), false}; }
        static Outcome respond(std::int64_t response) { return {response, std::nullopt, false}; }
        static Outcome stayOpen() { return {openpanel::kModalResponseCancel, std::nullopt, true}; }
    };

    SimOpenPanel(Outcome outcome, Post post);

    void setDirectoryURL(std::optional<Url> url) override;
    void setCanChooseDirectories(bool value) override;
    void setCanChooseFiles(bool value) override;
    void setAllowsMultipleSelection(bool value) override;
    void begin(std::function<void(std::int64_t response)> completion) override;
    void cancel() override;
    std::optional<Url> url() const override;

    // Completes a panel that is still open, as the user would; false when it is not open.
    bool finish(std::int64_t response, std::optional<std::string> path = std::nullopt);

    // What the panel was configured and asked to do.
    std::optional<Url> directoryURL() const;
    bool canChooseDirectories() const;
    bool canChooseFiles() const;
    bool allowsMultipleSelection() const;
    bool isOpen() const;
    bool wasCancelled() const;

private:
    // Ends an open panel with `response`; the completion is posted outside the lock.
    bool complete(std::int64_t response, std::optional<std::string> path);

    const Outcome outcome_;
    const Post post_;
    mutable std::mutex mutex_;
    std::optional<Url> directoryURL_;
    // The platform's defaults.
    bool canChooseDirectories_ = false;
    bool canChooseFiles_ = true;
    bool allowsMultipleSelection_ = false;
    bool open_ = false;
    bool cancelled_ = false;
    std::function<void(std::int64_t)> completion_;
    std::optional<Url> url_;
};

// The simulated panels of a desktop. Every panel cancels as soon as it is begun unless a test
// (or the scene) says otherwise. Completions are posted to the shared main queue unless a test
// gives its own queue.
class SimOpenPanels final : public openpanel::Backend {
public:
    using Outcome = SimOpenPanel::Outcome;

    explicit SimOpenPanels(SimOpenPanel::Post post = {});

    std::shared_ptr<openpanel::OpenPanel> makeOpenPanel() override;

    // The outcome of every panel without a scripted one.
    void setDefaultOutcome(Outcome outcome);
    // The outcome of the next panel made (in order, one per panel).
    void script(Outcome outcome);
    // Every panel made so far, oldest first.
    std::vector<std::shared_ptr<SimOpenPanel>> panels() const;

private:
    const SimOpenPanel::Post post_;
    mutable std::mutex mutex_;
    Outcome defaultOutcome_;
    std::deque<Outcome> scripted_;
    std::vector<std::shared_ptr<SimOpenPanel>> panels_;
};

} // namespace platform::sim
