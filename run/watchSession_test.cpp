#include "run/watchSession.h"

#include "platform/folderWatch.h"
#include "tests/support/realRunFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace quorba::run {
namespace {

using namespace std::chrono_literals;

// The watch walks with the walkers, as a sync does: they watch each folder
// before they list it, from their own threads, while the run's thread
// processes the folders before it.
TEST(watchSessionWalk, WithEightWalkersEveryFolderIsWatchedAndAChangeAnywhereIsFollowed) {
    testing::tempFolder temp;
    temp.makeFolder("app");
    constexpr int leaves = 40;
    for (int i = 0; i < leaves; ++i) {
        temp.writeFile("site/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + "/a.txt", "x", 100);
    }
    recordingSystem recorder(platform::realSystem());
    settings::applicationFolder folder(recorder, temp / "app");
    testing::recordingFrontEnd face;
    face.consoleTarget = platform::streamTarget::null();
    runDriver driver(folder, face, model::PathStyle::posix());
    driver.walkers = 8;
    const std::string name = "site.quorba.ini";
    temp.writeFile("app/" + name,
                   replaced("[instructions]\nROOT/site//* {\n  *.txt : none ( ROOT/site/$@.out : ) cp ROOT/site/$@ "
                            "ROOT/site/$@.out ;\n}\n",
                            "ROOT", temp.path()));
    driver.loadParameters(name);
    const std::unique_ptr<platform::folderWatch> watch = platform::makeFolderWatch();
    ASSERT_TRUE(watch);
    watchSession session(driver, recorder, *watch, name);

    ASSERT_TRUE(session.sync(requestFor(name)).ran);
    for (int i = 0; i < leaves; ++i) {
        EXPECT_TRUE(temp.exists("site/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + "/a.out")) << i;
    }
    EXPECT_GE(watch->watchCount(), std::size_t{1 + 5 + leaves}) << "site, its five folders and their leaves";

    // The commands' own writes, then a target removed deep in the tree.
    session.take(watch->waitForChanges(0ms, 50ms));
    std::filesystem::remove(temp / "site/d3/f38/a.out");
    const syncPlan plan = session.take(watch->waitForChanges(5000ms, 50ms));
    ASSERT_TRUE(plan.due);
    ASSERT_TRUE(session.sync(requestFor(name)).ran);
    EXPECT_TRUE(temp.exists("site/d3/f38/a.out"));
}

} // namespace
} // namespace quorba::run
