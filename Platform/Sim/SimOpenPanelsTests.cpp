/*
 * Checks the simulated panels through their completions: a test begins panels with a recording
 * callback, lets the held jobs run, then compares the responses seen with what each panel reports.
 * Holding the jobs back lets a test look at the state between the end of a panel and the delivery
 * of its response.
 */
#include "Platform/Sim/SimOpenPanels.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace platform::sim {
namespace {

// Completions wait here until the test runs them, as the main queue would later.
struct HeldPosts {
    std::vector<std::function<void()>> jobs;
    SimOpenPanel::Post post() {
        // The function keeps a pointer to this object, so the object must outlive every panel that
        // may still post.
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        // Taken out before the loop, so a job that posts another does not grow the vector being
        // walked; the new job waits for the next runAll.
        auto pending = std::move(jobs);
        jobs.clear();
        for (auto& job : pending) job();
    }
};

// Collects responses in the order they are delivered. The callback points back at this object,
// which must still exist when the held jobs run.
struct Responses {
    std::vector<std::int64_t> seen;
    std::function<void(std::int64_t)> record() {
        return [this](std::int64_t response) { seen.push_back(response); };
    }
};

TEST(SimOpenPanels, APanelCancelsByDefaultAfterBeginReturnedAndKeepsItsConfiguration) {
    HeldPosts posts;
    SimOpenPanels panels(posts.post());
    const auto panel = panels.makeOpenPanel();
    panel->setDirectoryURL(Url::fileURL("/Users/me/Projects", true));
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    panel->setAllowsMultipleSelection(false);
    Responses responses;
    panel->begin(responses.record());
    EXPECT_TRUE(responses.seen.empty());  // never inside begin
    posts.runAll();
    EXPECT_EQ(responses.seen, std::vector<std::int64_t>{openpanel::kModalResponseCancel});
    EXPECT_EQ(panel->url(), std::nullopt);

    // The same object as `panel`, reached by its concrete type to read back what was set through
    // the interface.
    const auto recorded = panels.panels().at(0);
    EXPECT_EQ(recorded->directoryURL()->path(), "/Users/me/Projects");
    EXPECT_TRUE(recorded->canChooseDirectories());
    EXPECT_FALSE(recorded->canChooseFiles());
    EXPECT_FALSE(recorded->allowsMultipleSelection());
    EXPECT_FALSE(recorded->isOpen());
}

TEST(SimOpenPanels, ScriptedOutcomesServeOnePanelEachBeforeTheDefault) {
    HeldPosts posts;
    SimOpenPanels panels(posts.post());
    panels.setDefaultOutcome(SimOpenPanels::Outcome::respond(7));
    panels.script(SimOpenPanels::Outcome::choose("/Users/me/My Project"));
    panels.script(SimOpenPanels::Outcome::respond(openpanel::kModalResponseOK));
    Responses responses;
    std::vector<std::shared_ptr<openpanel::OpenPanel>> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(panels.makeOpenPanel());
        made.back()->begin(responses.record());
    }
    posts.runAll();
    // The first two panels use up the script, in order, and answer OK (1); the third finds it
    // empty and gets the default 7.
    EXPECT_EQ(responses.seen, (std::vector<std::int64_t>{1, 1, 7}));
    EXPECT_EQ(made[0]->url()->path(), "/Users/me/My Project");
    // This outcome answers OK but carries no path, so there is no URL.
    EXPECT_EQ(made[1]->url(), std::nullopt);
}

TEST(SimOpenPanels, AnOpenPanelCompletesOnceWhetherFinishedOrCancelled) {
    HeldPosts posts;
    SimOpenPanels panels(posts.post());
    panels.setDefaultOutcome(SimOpenPanels::Outcome::stayOpen());
    Responses responses;

    const auto cancelled = panels.makeOpenPanel();
    cancelled->begin(responses.record());
    // Nothing was posted: a panel that stays open holds its completion until it is ended.
    posts.runAll();
    EXPECT_TRUE(responses.seen.empty());
    EXPECT_TRUE(panels.panels().at(0)->isOpen());
    cancelled->cancel();
    // The first cancel closed the panel, so this one posts nothing and the response is seen once.
    cancelled->cancel();
    // False also means that "/late" is dropped, which the empty url() below confirms.
    EXPECT_FALSE(panels.panels().at(0)->finish(openpanel::kModalResponseOK, "/late"));
    posts.runAll();
    EXPECT_EQ(responses.seen, std::vector<std::int64_t>{openpanel::kModalResponseCancel});
    EXPECT_TRUE(panels.panels().at(0)->wasCancelled());
    EXPECT_EQ(cancelled->url(), std::nullopt);

    const auto chosen = panels.makeOpenPanel();
    chosen->begin(responses.record());
    EXPECT_TRUE(panels.panels().at(1)->finish(openpanel::kModalResponseOK, "/Users/me/Chosen"));
    chosen->cancel();
    posts.runAll();
    // The 0 comes from the cancelled panel above, as both share one record; the cancel after
    // finish added nothing.
    EXPECT_EQ(responses.seen, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(chosen->url()->path(), "/Users/me/Chosen");
    EXPECT_FALSE(panels.panels().at(1)->wasCancelled());
}

} // namespace
} // namespace platform::sim
