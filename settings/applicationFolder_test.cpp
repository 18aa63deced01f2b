/*
 * Checks how the application folder is chosen, created, read and listed, in POSIX style. The
 * choice and the wording of failures run against a fake system, whose environment, folders and
 * failures each test sets up first. The readers and the listing run against real files in a
 * temporary folder, so that links, FIFOs and odd bytes meet the real system calls. Many tests are
 * tables: a row holds the input and the expected result, and SCOPED_TRACE names the row that
 * failed.
 */
#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"

#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives each test a temporary folder of its own and an applicationFolder on top of the real
// system, so files left by one test are not seen by another.
class ApplicationFolderTest : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" and other bytes exactly as given. The stream is a temporary, so it
    // is closed at the end of the statement and the bytes can be read by the next one.
    void writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    // Makes a new object for each call. Since the readers keep nothing between calls, this gives
    // the same answers as one kept object.
    applicationFolder folder() { return applicationFolder(platform::realSystem(), root); }

    quorba::testing::tempFolder scratch;
    // Must stay below scratch: members are initialised in the order they are declared, and this
    // one calls scratch.path().
    std::string root = scratch.path();
};

// The rows follow the order in which locate decides: option, variable, the executable's folder if
// it holds files of ours, then the per-user folder. Path and reason are both checked, since two
// different reasons can lead to the same path, as with /usr/bin when HOME is missing.
TEST(FindAppPath, OptionThenVariableThenExecutableThenUserConfig) {
    struct row {
        const char* name;
        std::optional<std::string> option;
        std::map<std::string, std::string> environment;
        std::string executable;
        std::vector<std::string> besideExecutable;
        std::string expected;
        appFolderReason reason;
    };
    const std::map<std::string, std::string> home{{"HOME", "/home/ann"}};
    const std::vector<std::string> settings{"quorba.ini"};
    // Each element spells out row because std::array deduces its type and size from them. Among
    // the misnamed files, "QUORBA.INI" fails as the settings name is compared with case and is one
    // character too short for ".quorba.ini". A bare ".quorba.ini" would pass isDefinitionName, so
    // that row relies on the listing leaving hidden files out. "/" becomes the empty text, because
    // its empty segments add nothing.
    const std::array rows{
        row{"executable's folder with quorba.ini", std::nullopt, home, "/opt/quorba", settings, "/opt/quorba",
            appFolderReason::executable},
        row{"executable's folder with a definition",
            std::nullopt,
            home,
            "/opt/q",
            {"Web.Quorba.Ini"},
            "/opt/q",
            appFolderReason::executable},
        row{"executable in the root", std::nullopt, home, "", settings, "", appFolderReason::executable},
        row{"installed: ~/.config/quorba",
            std::nullopt,
            home,
            "/usr/bin",
            {"ls", "quorba"},
            "/home/ann/.config/quorba",
            appFolderReason::userConfig},
        row{"installed: XDG_CONFIG_HOME",
            std::nullopt,
            {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg/"}},
            "/usr/bin",
            {},
            "/cfg/quorba",
            appFolderReason::userConfig},
        row{"relative XDG_CONFIG_HOME is ignored",
            std::nullopt,
            {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
            "/usr/bin",
            {},
            "/home/ann/.config/quorba",
            appFolderReason::userConfig},
        row{"empty XDG_CONFIG_HOME is not set",
            std::nullopt,
            {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}},
            "/usr/bin",
            {},
            "/h/.config/quorba",
            appFolderReason::userConfig},
        row{"installed without HOME keeps the executable's folder, saying no per-user folder can be used",
            std::nullopt,
            {},
            "/usr/bin",
            {},
            "/usr/bin",
            appFolderReason::noUserFolder},
        row{"hidden or misnamed files do not count",
            std::nullopt,
            home,
            "/usr/bin",
            {".quorba.ini", "quorba.ini.bak", "QUORBA.INI"},
            "/home/ann/.config/quorba",
            appFolderReason::userConfig},
        row{"option", "/srv/app", home, "/opt/quorba", settings, "/srv/app", appFolderReason::option},
        row{"option with trailing separators", "/srv/app//", home, "/usr/bin", {}, "/srv/app", appFolderReason::option},
        row{"option naming the root", "/", home, "/opt/quorba", settings, "", appFolderReason::option},
        row{"option with . and doubled separators",
            "/srv/./app//x",
            home,
            "",
            {},
            "/srv/app/x",
            appFolderReason::option},
        row{"option keeps ..", "/srv/link/../app", home, "", {}, "/srv/link/../app", appFolderReason::option},
        row{"relative option", "app", home, "/opt/quorba", {}, "/work/app", appFolderReason::option},
        row{"relative option with ./", "./app/", home, "/opt/quorba", {}, "/work/app", appFolderReason::option},
        row{"option of .", ".", home, "/opt/quorba", {}, "/work", appFolderReason::option},
        row{"variable",
            std::nullopt,
            {{"QUORBA_APP_DIR", "/env/app/"}},
            "/opt/quorba",
            settings,
            "/env/app",
            appFolderReason::variable},
        row{"relative variable",
            std::nullopt,
            {{"QUORBA_APP_DIR", "env"}},
            "/opt/quorba",
            {},
            "/work/env",
            appFolderReason::variable},
        row{"empty variable is not set",
            std::nullopt,
            {{"QUORBA_APP_DIR", ""}},
            "/opt/quorba",
            settings,
            "/opt/quorba",
            appFolderReason::executable},
        row{"option wins over variable",
            "/srv/app",
            {{"QUORBA_APP_DIR", "/env/app"}},
            "/opt/quorba",
            {},
            "/srv/app",
            appFolderReason::option},
        row{"empty option is not given",
            "",
            {{"QUORBA_APP_DIR", "/env/app"}},
            "/opt/quorba",
            {},
            "/env/app",
            appFolderReason::variable},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new fake for each row, so that no file or variable of an earlier row can decide a
        // later one. Its current folder is left at the default, which the relative rows show to be
        // /work.
        testing::fakeSystem system;
        system.environment = r.environment;
        system.appFolder = r.executable;
        // Added even when the row has no files beside the executable, so the folder exists and is
        // merely empty.
        system.addFolder(r.executable);
        for (const std::string& name : r.besideExecutable) {
            system.addFile(r.executable + "/" + name);
        }
        const appFolderChoice choice = applicationFolder::locate(system, r.option);
        EXPECT_EQ(choice.path, r.expected);
        EXPECT_EQ(choice.reason, r.reason);
        // Holds for the rows that answer with a folder below this one too: creating is left to
        // findAppPath.
        EXPECT_EQ(system.kindOf("/home/ann/.config"), platform::entryKind::missing) << "locate only looks";
    }
}

// Without a current folder absoluteFolder cannot build an absolute path, so it only strips
// separators from the end: "app//" becomes "app/" and then "app".
TEST(FindAppPath, RelativeFolderWithoutCurrentFolderStaysRelative) {
    testing::fakeSystem system;
    system.current.reset();
    EXPECT_EQ(applicationFolder::locate(system, "app//").path, "app");
}

// Follows findAppPath through three cases on one fake system: the per-user folder is missing, then
// exists, then is not the one chosen. The order matters, as the second case needs the folder made
// by the first.
TEST(FindAppPath, UserFolderIsCreatedOnFirstUseWithAnExampleAndSettings) {
    testing::fakeSystem system;
    system.environment = {{"HOME", "/home/ann"}};
    system.appFolder = "/usr/bin";
    std::string problem;
    EXPECT_EQ(applicationFolder::findAppPath(system, std::nullopt, &problem), "/home/ann/.config/quorba");
    EXPECT_EQ(problem, "");
    applicationFolder app(system, "/home/ann/.config/quorba");
    // Reading back through applicationFolder shows that the written files are found and parsed as
    // definitions and settings, not merely present.
    EXPECT_EQ(*app.listDefinitionFiles(), std::vector<std::string>{"example.quorba.ini"});
    // The example's root is HOME followed by "/www", so this also shows that HOME reached the
    // text.
    EXPECT_EQ(*app.readIniString("parameters", "root", "\0"s, "/example.quorba.ini"), "/home/ann/www");
    EXPECT_NE(app.readIniSection("instructions", "/example.quorba.ini")->find("$(root)//* {"), std::string::npos);
    // Commented out: the window keeps the system's colours until the user chooses.
    EXPECT_EQ(*app.readIniInt("color", "bk", 7, "/quorba.ini"), 7);
    // Shows that the default above came from a commented entry; without this check an empty
    // settings file would pass as well.
    EXPECT_NE(system.file("/home/ann/.config/quorba/quorba.ini")->content.find(";bk="), std::string::npos);

    // A folder that exists is the user's: a removed example stays removed.
    system.addFile("/home/ann/.config/quorba/mine.quorba.ini", "[instructions]\n");
    // Different content in place of the example makes any second writing visible. The call below
    // also leaves out the problem pointer, which may be null.
    system.addFile("/home/ann/.config/quorba/example.quorba.ini", "edited");
    EXPECT_EQ(applicationFolder::findAppPath(system, std::nullopt), "/home/ann/.config/quorba");
    EXPECT_EQ(system.file("/home/ann/.config/quorba/example.quorba.ini")->content, "edited");

    // An option or variable never creates anything.
    EXPECT_EQ(applicationFolder::findAppPath(system, "/srv/none"), "/srv/none");
    // The reason is option here, and findAppPath prepares a folder only for userConfig.
    EXPECT_EQ(system.kindOf("/srv/none"), platform::entryKind::missing);
}

// The two halves stop prepareUserFolder at different steps: first at creating the folder, then at
// writing the first file into it.
TEST(FindAppPath, UserFolderThatCannotBeCreatedIsStillGivenWithTheReason) {
    testing::fakeSystem system;
    system.environment = {{"HOME", "/home/ann"}};
    system.appFolder = "/usr/bin";
    system.failCreating("/home/ann/.config/quorba", "cannot create /home/ann/.config/quorba: Permission denied");
    std::string problem;
    // The path is returned in spite of the failure, so a caller that needs to know has to look at
    // the problem text.
    EXPECT_EQ(applicationFolder::findAppPath(system, std::nullopt, &problem), "/home/ann/.config/quorba");
    EXPECT_EQ(problem, "cannot create /home/ann/.config/quorba: Permission denied");

    testing::fakeSystem unwritable;
    unwritable.environment = {{"HOME", "/home/ann"}};
    unwritable.appFolder = "/usr/bin";
    // The example is written before the settings file, so this failure ends the call and its
    // reason comes back unchanged.
    unwritable.failWriting("/home/ann/.config/quorba/example.quorba.ini", "cannot write: disk full");
    const model::result<void> prepared = applicationFolder::prepareUserFolder(unwritable, "/home/ann/.config/quorba");
    EXPECT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.reason(), "cannot write: disk full");
}

// The real system is passed only because the constructor needs one; pathOf just joins text, so
// /tools/sync need not exist. For the root the stored path is empty, and the added separator alone
// makes "/web.quorba.ini" absolute.
TEST(ApplicationFolder, PathOfPutsTheFolderInFront) {
    applicationFolder tools(platform::realSystem(), "/tools/sync");
    EXPECT_EQ(tools.pathOf("quorba.ini"), "/tools/sync/quorba.ini");
    EXPECT_EQ(tools.pathOf("/quorba.ini"), "/tools/sync/quorba.ini");
    applicationFolder atRoot(platform::realSystem(), "");
    EXPECT_EQ(atRoot.pathOf("web.quorba.ini"), "/web.quorba.ini");
}

TEST_F(ApplicationFolderTest, ColoursFromTheSettingsFile) {
    // The high bit makes these negative as 32-bit integers: 0x80000005 is -2147483643. They serve
    // as defaults here, so they must come back unchanged.
    const std::int32_t windowBackground = static_cast<std::int32_t>(0x80000005u);
    const std::int32_t windowText = static_cast<std::int32_t>(0x80000008u);
    // No settings file exists yet, and a missing file reads as an empty one, so both defaults are
    // returned.
    EXPECT_EQ(*folder().readIniInt("color", "bk", windowBackground, "/quorba.ini"), windowBackground);
    EXPECT_EQ(*folder().readIniInt("color", "fr", windowText, "/quorba.ini"), windowText);

    writeFile("quorba.ini", "[color]\r\nbk=255\r\n");
    EXPECT_EQ(*folder().readIniInt("color", "bk", windowBackground, "/quorba.ini"), 255);
    // The file now exists with the section but without this key, which gives the default just as a
    // missing file does.
    EXPECT_EQ(*folder().readIniInt("color", "fr", windowText, "/quorba.ini"), windowText);
}

// Uses one object throughout, while the file is written, replaced and removed under it. A cached
// profile would still give the earlier text.
TEST_F(ApplicationFolderTest, EveryCallReadsTheFileAfresh) {
    applicationFolder app = folder();
    writeFile("web.quorba.ini", "[command]\nbegin=make\n[instructions]\none\n");
    EXPECT_EQ(*app.readIniString("command", "begin", "\0"s, "/web.quorba.ini"), "make");
    // A section comes back as its lines, each ended by a NUL, with one more NUL after the last:
    // "one" gives "one\0\0". The s suffix keeps those NULs in the expected text.
    EXPECT_EQ(*app.readIniSection("instructions", "/web.quorba.ini"), "one\0\0"s);
    writeFile("web.quorba.ini", "[command]\nbegin=\n[instructions]\ntwo\n");
    EXPECT_EQ(*app.readIniString("command", "begin", "\0"s, "/web.quorba.ini"), "");
    EXPECT_EQ(*app.readIniSection("instructions", "/web.quorba.ini"), "two\0\0"s);
    fs::remove(root + "/web.quorba.ini");
    EXPECT_EQ(*app.readIniString("command", "begin", "\0"s, "/web.quorba.ini"), "");
    // With the file gone there are no lines, so only the closing NUL is left.
    EXPECT_EQ(*app.readIniSection("instructions", "/web.quorba.ini"), "\0"s);
}

// Separates files that read as empty from files that must fail with a reason. Opening a FIFO for
// reading normally waits for a writer, so that row also shows that the reader refuses it instead
// of hanging.
TEST_F(ApplicationFolderTest, BadFilesReadAsEmptyOrAsWritten) {
    struct row {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string section;
        std::string begin;
        // The default lets the rows that are read without error leave this field out.
        std::string error = {}; // after "cannot read PATH: "; empty for a file that was read or is missing
    };
    const std::array rows{
        row{"missing", [](const std::string&) {}, "\0"s, ""},
        row{"folder", [](const std::string& path) { fs::create_directory(path); }, "\0"s, "", "Is a directory"},
        row{"FIFO without writer", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "\0"s, "",
            "not a regular file"},
        row{"link in a loop", [](const std::string& path) { fs::create_symlink(path, path); }, "\0"s, "",
            "Too many levels of symbolic links"},
        row{"empty", [](const std::string& path) { std::ofstream{path}; }, "\0"s, ""},
        row{"binary with NULs",
            [](const std::string& path) {
                // The s suffix is needed, since a plain literal would end at its first NUL. In the
                // expected text a line counts only up to its first NUL: "[command\0]" still opens
                // the section, "begin\0=x" is left as "begin" without a value, and "begin=y\0z"
                // gives y.
                std::ofstream(path, std::ios::binary)
                    << "\0\x01[command]\0\n[command\0]\r\nbegin\0=x\nbegin=y\0z\n\xFF\0"s;
            },
            "begin\0begin=y\0\xFF\0\0"s, "y"},
        row{"invalid UTF-8",
            [](const std::string& path) { std::ofstream(path, std::ios::binary) << "[command]\nbegin=\xC3\x28\xFF\n"; },
            "begin=\xC3\x28\xFF\0\0"s, "\xC3\x28\xFF"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row's index makes the name unique, as in "/bad0.quorba.ini". The folder, FIFO and
        // link of earlier rows stay in place and would be in the way of a shared name. The leading
        // separator serves both the plain join with root and pathOf.
        std::string name = "/"s + "bad" + std::to_string(&r - rows.data()) + ".quorba.ini";
        r.make(root + name);
        const std::string error = r.error.empty() ? "" : "cannot read " + root + name + ": " + r.error;
        const model::result<std::string> section = folder().readIniSection("command", name);
        // The value is compared only after a successful read, so the section and begin of a
        // failing row are not used. The reason is compared either way, and is empty on success.
        if (section) {
            EXPECT_EQ(*section, r.section);
        }
        EXPECT_EQ(section.reason(), error);
        const model::result<std::string> begin = folder().readIniString("command", "begin", "\0"s, name);
        if (begin) {
            EXPECT_EQ(*begin, r.begin);
        }
        EXPECT_EQ(begin.reason(), error);
        // No row defines this key, so a file that can be read gives the default 5, and one that
        // cannot must fail rather than give 5.
        const model::result<std::int32_t> missing = folder().readIniInt("command", "missing", 5, name);
        if (missing) {
            EXPECT_EQ(*missing, 5);
        }
        EXPECT_EQ(missing.reason(), error);
    }
}

TEST_F(ApplicationFolderTest, HundredMegabyteFileIsReadWhole) {
    // Written here rather than kept in the tree: 100 MB of parameter lines,
    // the wanted section at the very end.
    {
        // The inner block closes the stream before the first read, so that no bytes are still
        // waiting in its buffer.
        std::ofstream out(root + "/big.quorba.ini", std::ios::binary);
        std::string line = "[parameters]\r\n";
        out << line;
        std::string chunk;
        // Building one block of 10000 lines and writing it repeatedly saves formatting every line.
        // The block is 558890 bytes, so the loop below writes it 179 times, 100041310 bytes in
        // all. Each name therefore occurs many times, with the same value.
        for (int i = 0; i < 10000; ++i) {
            chunk += "name" + std::to_string(i) + " = a value of some length, as users write them\r\n";
        }
        for (std::size_t written = 0; written < 100'000'000; written += chunk.size()) {
            out << chunk;
        }
        // These sections lie beyond the first 100 MB, so a read that stopped early would give the
        // empty default instead of "make all".
        out << "[command]\r\nbegin=make all\r\n[instructions]\r\n{ *.c }\r\n";
    }
    applicationFolder app = folder();
    EXPECT_EQ(*app.readIniString("command", "begin", "\0"s, "/big.quorba.ini"), "make all");
    EXPECT_EQ(*app.readIniSection("instructions", "/big.quorba.ini"), "{ *.c }\0\0"s);
    // The spaces around "=" and the "\r" at the line's end are not part of the value.
    EXPECT_EQ(*app.readIniString("parameters", "name9999", "\0"s, "/big.quorba.ini"),
              "a value of some length, as users write them");
}

TEST_F(ApplicationFolderTest, ListDefinitionFilesTakesMatchingFilesOnly) {
    // Three of these match: "web", "B" and "a", with the ending compared without regard to case.
    // "quorba.ini" and "xquorba.ini" lack the dot before "quorba", and ".hidden.quorba.ini" has
    // the right ending but is left out by the listing.
    for (const char* name : {"quorba.ini", "web.quorba.ini", "B.QUORBA.INI", "a.Quorba.Ini", ".hidden.quorba.ini",
                             "x.quorba.ini.bak", "quorba.log", "processing.quorba.log", "xquorba.ini"}) {
        writeFile(name, "[instructions]\n");
    }
    // From here on the names all match, so the kind of entry decides: a folder and a FIFO are left
    // out.
    fs::create_directory(root + "/folder.quorba.ini");
    ::mkfifo((root + "/fifo.quorba.ini").c_str(), 0644);
    // A link is judged by what it leads to: this one reaches a regular file and is listed, the
    // dangling one is not.
    fs::create_symlink(root + "/web.quorba.ini", root + "/link.quorba.ini");
    fs::create_symlink(root + "/gone", root + "/dangling.quorba.ini");
    // The expected order is by byte value, which puts the capital "B" before "a". The parentheses
    // keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(*folder().listDefinitionFiles(),
              (std::vector<std::string>{"B.QUORBA.INI", "a.Quorba.Ini", "link.quorba.ini", "web.quorba.ini"}));
}

TEST_F(ApplicationFolderTest, NoDefinitionsGiveAnEmptyList) {
    writeFile("quorba.ini", "[color]\n");
    EXPECT_TRUE(folder().listDefinitionFiles()->empty());
    applicationFolder missing(platform::realSystem(), root + "/nothing");
    // A folder that does not exist lists as empty rather than failing, which is why
    // noDefinitionReason asks for the kind of the folder before it lists.
    EXPECT_TRUE(missing.listDefinitionFiles()->empty());
}

// One row for each way out of noDefinitionReason, including the empty text for a folder that does
// hold a definition.
TEST(ApplicationFolder, NoDefinitionReasonSaysWhatIsWrong) {
    quorba::testing::fakeSystem system;
    system.addFolder("/empty");
    system.addFile("/file");
    system.addFile("/locked/web.quorba.ini");
    // The folder still counts as a folder, so the kind check passes and the listing's own message
    // is handed on word for word.
    system.failListing("/locked", "cannot list /locked: Permission denied");
    system.addFile("/good/web.quorba.ini");
    struct row {
        const char* folder;
        std::string reason;
        std::string listingError;
    };
    for (const row& r :
         {row{"/missing", "the application folder /missing does not exist", ""},
          row{"/file", "the application folder /file is not a folder", ""},
          row{"/locked", "cannot list /locked: Permission denied", "cannot list /locked: Permission denied"},
          row{"/empty", "no definition (*.quorba.ini) in /empty", ""}, row{"/good", "", ""}}) {
        SCOPED_TRACE(r.folder);
        const applicationFolder app(system, r.folder);
        EXPECT_EQ(app.noDefinitionReason(), r.reason);
        // Only /locked fails to list. For /missing and /file the listing reports no error, so
        // their reasons come from the kind check alone.
        EXPECT_EQ(app.listDefinitionFiles().reason(), r.listingError);
    }
}

} // namespace
} // namespace quorba::settings
