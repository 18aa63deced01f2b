// Where the application folder is, in Windows style: the rules of the
// option, the variable and the executable's folder with drives and
// backslashes.
#include "platform/system.h"
#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace quorba::settings {
namespace {

// Runs locate once for each row against a fake system. locate takes its path rules from
// PathStyle::native(), so these expectations hold only in a build whose native style is the
// Windows one.
TEST(FindAppPathWin32, OptionThenVariableThenTheExecutablesFolder) {
    struct row {
        const char* name;
        std::optional<std::string> option;
        std::map<std::string, std::string> environment;
        std::string expected;
        appFolderReason reason;
    };
    // The current folder is C:\work for all rows. "d:app\" names another drive, so onCurrentDrive
    // starts from "d:" and gives "d:\app", while "c:app" matches the current drive without regard
    // to case and gives "C:\work\app". "\srv\app" only borrows the "C:". A drive's root ends up as
    // "d:", since the empty segment after the separator is dropped.
    const row rows[] = {
        {"the executable's folder, even without files of ours",
         std::nullopt,
         {{"APPDATA", "C:\\Users\\ann"}},
         "C:\\Program Files\\Quorba",
         appFolderReason::executable},
        {"option with trailing separators", "d:\\srv\\app\\\\", {}, "d:\\srv\\app", appFolderReason::option},
        {"option naming a drive's root", "d:\\", {}, "d:", appFolderReason::option},
        {"option tidied", "d:\\srv\\.\\app\\\\x", {}, "d:\\srv\\app\\x", appFolderReason::option},
        {"relative option", "app\\", {}, "C:\\work\\app", appFolderReason::option},
        {"option of .", ".", {}, "C:\\work", appFolderReason::option},
        {"option from the current drive's root", "\\srv\\app", {}, "C:\\srv\\app", appFolderReason::option},
        {"option relative on the current drive", "c:app", {}, "C:\\work\\app", appFolderReason::option},
        {"option relative on another drive", "d:app\\", {}, "d:\\app", appFolderReason::option},
        {"variable", std::nullopt, {{"QUORBA_APP_DIR", "e:\\env\\app\\"}}, "e:\\env\\app", appFolderReason::variable},
        {"option naming a share", "\\\\srv\\share\\app\\", {}, "\\\\srv\\share\\app", appFolderReason::option},
        {"option naming a share's root", "\\\\srv\\share", {}, "\\\\srv\\share", appFolderReason::option},
        {"option on a share tidied",
         "\\\\srv\\share\\.\\app\\\\x\\",
         {},
         "\\\\srv\\share\\app\\x",
         appFolderReason::option},
        {"variable naming a share",
         std::nullopt,
         {{"QUORBA_APP_DIR", "\\\\srv\\q\\"}},
         "\\\\srv\\q",
         appFolderReason::variable},
        {"option wins over variable",
         "d:\\srv\\app",
         {{"QUORBA_APP_DIR", "e:\\env"}},
         "d:\\srv\\app",
         appFolderReason::option},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        testing::fakeSystem system(model::PathStyle::windows());
        system.environment = r.environment;
        system.appFolder = "C:\\Program Files\\Quorba";
        system.current = "C:\\work";
        // The folder is left empty on purpose: the first row shows that in Windows style the
        // executable's folder is chosen without looking for a settings file or definition in it.
        system.addFolder(system.appFolder);
        const appFolderChoice choice = applicationFolder::locate(system, r.option);
        EXPECT_EQ(choice.path, r.expected);
        EXPECT_EQ(choice.reason, r.reason);
    }
}

// The real executable's folder, as Windows names it: a drive, backslashes,
// no separator at its end.
TEST(FindAppPathWin32, TheRealExecutablesFolder) {
    const std::string folder = applicationFolder::locate(platform::realSystem(), std::nullopt).path;
    // This has to be an ASSERT, because the checks below index characters 1 and 2 and call back(),
    // which need a text long enough.
    ASSERT_GE(folder.size(), 3u) << folder;
    EXPECT_EQ(folder[1], ':') << folder;
    EXPECT_EQ(folder[2], '\\') << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
    // A forward slash would stay inside a segment, as tidyFolder splits at the style's own
    // separator only.
    EXPECT_EQ(folder.find('/'), std::string::npos) << folder;
}

} // namespace
} // namespace quorba::settings
