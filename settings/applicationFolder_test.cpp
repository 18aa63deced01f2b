#include "settings/applicationFolder.h"

#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

/// The real system with the executable placed where a test wants it.
class placedExecutable final : public platform::system {
public:
    explicit placedExecutable(std::string where) : folder(std::move(where)) {}
    std::string executableFolder() override { return folder; }
    bool listFolder(const std::string& f, platform::listing what, std::vector<std::string>& names,
                    std::string* error) override {
        return real.listFolder(f, what, names, error);
    }
    platform::entryKind kindOf(const std::string& path) override { return real.kindOf(path); }
    std::optional<platform::folderIdentity> identify(const std::string& f) override { return real.identify(f); }
    platform::fileStatus openForReading(const std::string& path) override { return real.openForReading(path); }
    std::optional<std::string> readWholeFile(const std::string& path) override { return real.readWholeFile(path); }
    bool writeFileReplacing(const std::string& path, const std::string& bytes, std::string* error) override {
        return real.writeFileReplacing(path, bytes, error);
    }
    int createFresh(const std::string& path, std::string* error) override { return real.createFresh(path, error); }
    void closeDescriptor(int fd) override { real.closeDescriptor(fd); }
    platform::localDate today() override { return real.today(); }
    platform::startResult start(const platform::processRequest& request) override { return real.start(request); }

private:
    platform::system& real = platform::realSystem();
    std::string folder;
};

/// Sets or clears an environment variable for one scope.
class environmentVariable {
public:
    environmentVariable(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~environmentVariable() {
        if (previous) {
            ::setenv(name, previous->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

class ApplicationFolderTest : public ::testing::Test {
protected:
    void writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    applicationFolder folder() { return applicationFolder(platform::realSystem(), root); }

    quorba::testing::tempFolder scratch;
    std::string root = scratch.path();
};

TEST(FindAppPath, OptionThenEnvironmentThenExecutable) {
    std::string current = fs::current_path().string();
    struct row {
        const char* name;
        std::optional<std::string> option;
        const char* environment;
        std::string executable;
        std::string expected;
    };
    const std::array rows{
        row{"executable's folder", std::nullopt, nullptr, "/opt/quorba", "/opt/quorba"},
        row{"executable in the root", std::nullopt, nullptr, "", ""},
        row{"option", "/srv/app", nullptr, "/opt/quorba", "/srv/app"},
        row{"option with trailing separators", "/srv/app//", nullptr, "/opt/quorba", "/srv/app"},
        row{"option naming the root", "/", nullptr, "/opt/quorba", ""},
        row{"option with . and doubled separators", "/srv/./app//x", nullptr, "", "/srv/app/x"},
        row{"option keeps ..", "/srv/link/../app", nullptr, "", "/srv/link/../app"},
        row{"relative option", "app", nullptr, "/opt/quorba", current + "/app"},
        row{"relative option with ./", "./app/", nullptr, "/opt/quorba", current + "/app"},
        row{"option of .", ".", nullptr, "/opt/quorba", current},
        row{"environment", std::nullopt, "/env/app/", "/opt/quorba", "/env/app"},
        row{"relative environment", std::nullopt, "env", "/opt/quorba", current + "/env"},
        row{"empty environment is not set", std::nullopt, "", "/opt/quorba", "/opt/quorba"},
        row{"option wins over environment", "/srv/app", "/env/app", "/opt/quorba", "/srv/app"},
        row{"empty option is not given", "", "/env/app", "/opt/quorba", "/env/app"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        environmentVariable variable("QUORBA_APP_DIR", r.environment);
        placedExecutable system(r.executable);
        EXPECT_EQ(applicationFolder::findAppPath(system, r.option), r.expected);
    }
}

TEST(ApplicationFolder, PathOfPutsTheFolderInFront) {
    applicationFolder tools(platform::realSystem(), "/tools/sync");
    EXPECT_EQ(tools.pathOf("quorba.ini"), "/tools/sync/quorba.ini");
    EXPECT_EQ(tools.pathOf("/quorba.ini"), "/tools/sync/quorba.ini");
    applicationFolder atRoot(platform::realSystem(), "");
    EXPECT_EQ(atRoot.pathOf("web.quorba.ini"), "/web.quorba.ini");
}

TEST_F(ApplicationFolderTest, ColoursFromTheSettingsFile) {
    const std::int32_t windowBackground = static_cast<std::int32_t>(0x80000005u);
    const std::int32_t windowText = static_cast<std::int32_t>(0x80000008u);
    EXPECT_EQ(folder().readIniInt("color", "bk", windowBackground, "/quorba.ini"), windowBackground);
    EXPECT_EQ(folder().readIniInt("color", "fr", windowText, "/quorba.ini"), windowText);

    writeFile("quorba.ini", "[color]\r\nbk=255\r\n");
    EXPECT_EQ(folder().readIniInt("color", "bk", windowBackground, "/quorba.ini"), 255);
    EXPECT_EQ(folder().readIniInt("color", "fr", windowText, "/quorba.ini"), windowText);
}

TEST_F(ApplicationFolderTest, EveryCallReadsTheFileAfresh) {
    applicationFolder app = folder();
    writeFile("web.quorba.ini", "[command]\nbegin=make\n[instructions]\none\n");
    EXPECT_EQ(app.readIniString("command", "begin", "\0"s, "/web.quorba.ini"), "make");
    EXPECT_EQ(app.readIniSection("instructions", "/web.quorba.ini"), "one\0\0"s);
    writeFile("web.quorba.ini", "[command]\nbegin=\n[instructions]\ntwo\n");
    EXPECT_EQ(app.readIniString("command", "begin", "\0"s, "/web.quorba.ini"), "");
    EXPECT_EQ(app.readIniSection("instructions", "/web.quorba.ini"), "two\0\0"s);
    fs::remove(root + "/web.quorba.ini");
    EXPECT_EQ(app.readIniString("command", "begin", "\0"s, "/web.quorba.ini"), "");
    EXPECT_EQ(app.readIniSection("instructions", "/web.quorba.ini"), "\0"s);
}

TEST_F(ApplicationFolderTest, BadFilesReadAsEmptyOrAsWritten) {
    struct row {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string section;
        std::string begin;
    };
    const std::array rows{
        row{"missing", [](const std::string&) {}, "\0"s, ""},
        row{"folder", [](const std::string& path) { fs::create_directory(path); }, "\0"s, ""},
        row{"FIFO without writer", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "\0"s, ""},
        row{"empty", [](const std::string& path) { std::ofstream{path}; }, "\0"s, ""},
        row{"binary with NULs",
            [](const std::string& path) {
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
        std::string name = "/"s + "bad" + std::to_string(&r - rows.data()) + ".quorba.ini";
        r.make(root + name);
        EXPECT_EQ(folder().readIniSection("command", name), r.section);
        EXPECT_EQ(folder().readIniString("command", "begin", "\0"s, name), r.begin);
        EXPECT_EQ(folder().readIniInt("command", "missing", 5, name), 5);
    }
}

TEST_F(ApplicationFolderTest, HundredMegabyteFileIsReadWhole) {
    // Written here rather than kept in the tree: 100 MB of parameter lines,
    // the wanted section at the very end.
    {
        std::ofstream out(root + "/big.quorba.ini", std::ios::binary);
        std::string line = "[parameters]\r\n";
        out << line;
        std::string chunk;
        for (int i = 0; i < 10000; ++i) {
            chunk += "name" + std::to_string(i) + " = a value of some length, as users write them\r\n";
        }
        for (std::size_t written = 0; written < 100'000'000; written += chunk.size()) {
            out << chunk;
        }
        out << "[command]\r\nbegin=make all\r\n[instructions]\r\n{ *.c }\r\n";
    }
    applicationFolder app = folder();
    EXPECT_EQ(app.readIniString("command", "begin", "\0"s, "/big.quorba.ini"), "make all");
    EXPECT_EQ(app.readIniSection("instructions", "/big.quorba.ini"), "{ *.c }\0\0"s);
    EXPECT_EQ(app.readIniString("parameters", "name9999", "\0"s, "/big.quorba.ini"),
              "a value of some length, as users write them");
}

TEST_F(ApplicationFolderTest, ListDefinitionFilesTakesMatchingFilesOnly) {
    for (const char* name : {"quorba.ini", "web.quorba.ini", "B.QUORBA.INI", "a.Quorba.Ini", ".hidden.quorba.ini",
                             "x.quorba.ini.bak", "quorba.log", "processing.quorba.log", "xquorba.ini"}) {
        writeFile(name, "[instructions]\n");
    }
    fs::create_directory(root + "/folder.quorba.ini");
    ::mkfifo((root + "/fifo.quorba.ini").c_str(), 0644);
    fs::create_symlink(root + "/web.quorba.ini", root + "/link.quorba.ini");
    fs::create_symlink(root + "/gone", root + "/dangling.quorba.ini");
    EXPECT_EQ(folder().listDefinitionFiles(),
              (std::vector<std::string>{"B.QUORBA.INI", "a.Quorba.Ini", "link.quorba.ini", "web.quorba.ini"}));
}

TEST_F(ApplicationFolderTest, NoDefinitionsGiveAnEmptyList) {
    writeFile("quorba.ini", "[color]\n");
    EXPECT_TRUE(folder().listDefinitionFiles().empty());
    applicationFolder missing(platform::realSystem(), root + "/nothing");
    EXPECT_TRUE(missing.listDefinitionFiles().empty());
}

} // namespace
} // namespace quorba::settings
