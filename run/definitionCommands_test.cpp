/*
 * Checks definitionCommands::start against a fake system that records the starts asked for and a
 * front end that records the notices. A table of rows covers what may be written for the key, how
 * a start can be refused and what a launcher changes. A separate test covers a definition that
 * cannot be read, whose error goes to the handler given to definitionParameters. Real processes
 * are not involved.
 */
#include "run/definitionCommands.h"

#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"
#include "tests/support/recordingFrontEnd.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace quorba::run {
namespace {

using testing::fakeSystem;
using testing::recordingFrontEnd;

// Puts "via" in front of the words it is given.
class wrappingLauncher final : public commandLauncher {
public:
    explicit wrappingLauncher(bool alsoDefinitionCommands) : withDefinitionCommands(alsoDefinitionCommands) {}
    // Builds a new list and ignores the wait, so a row's expected words are simply "via" followed
    // by the command's own.
    std::vector<std::string> wordsFor(const std::vector<std::string>& words,
                                      std::optional<std::chrono::milliseconds>) const override {
        std::vector<std::string> wrapped{"via"};
        wrapped.insert(wrapped.end(), words.begin(), words.end());
        return wrapped;
    }
    // The answer that start asks for before it calls wordsFor; false must leave the words as they
    // were split.
    bool launchesDefinitionCommands() const override { return withDefinitionCommands; }
    const std::vector<std::string>& words() const override { return own; }
    launchedEnd endOf(int, std::string_view) const override { return {}; }
    bool cancelEndsCommands() const override { return false; }

private:
    bool withDefinitionCommands;
    std::vector<std::string> own{"via"};
};

TEST(definitionCommandsTest, StartsTheCommandOfItsKeyOrTellsWhyNot) {
    // started and words are separate because a refused start still reaches the system: that row
    // expects false and yet the word "tool".
    struct row {
        const char* name;
        const char* commandSection;
        const char* startError; // the system refuses the start with it
        const commandLauncher* launcher;
        bool started;
        std::vector<std::string> words; // of the start asked for; none when empty
        std::vector<std::string> told;
    };
    // Both launchers are declared before the rows, which keep their addresses.
    const wrappingLauncher forAll(true);
    const wrappingLauncher forFileCommandsOnly(false);
    // The count must match the rows: one too many does not compile, one too few leaves a row of
    // null pointers that the loop would append to a string. In the first row $(p) becomes x;y|z
    // and stays one word, as no shell acts on ; or |, 'a b' loses its quotes but not its blank,
    // and the unknown $(missing) stays as written.
    const std::array<row, 7> rows{{
        {"parameters substituted, words split without a shell",
         "begin=tool $(p) 'a b' $(missing)\n",
         "",
         nullptr,
         true,
         {"tool", "x;y|z", "a b", "$(missing)"},
         {}},
        {"none written for the key", "end=tool\n", "", nullptr, false, {}, {}},
        {"only blanks", "begin=   \n", "", nullptr, false, {}, {}},
        {"an unclosed quote starts nothing",
         "begin=tool 'open\n",
         "",
         nullptr,
         false,
         {},
         {"unclosed quote in the command line (begin command of d.quorba.ini)"}},
        {"a start the system refuses",
         "begin=tool\n",
         "cannot start tool: No such file or directory",
         nullptr,
         false,
         {"tool"},
         {"cannot start tool: No such file or directory (begin command of d.quorba.ini)"}},
        {"through a launcher that launches them", "begin=tool $(p)\n", "", &forAll, true, {"via", "tool", "x;y|z"}, {}},
        {"not through one that launches file commands only",
         "begin=tool\n",
         "",
         &forFileCommandsOnly,
         true,
         {"tool"},
         {}},
    }};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // System, front end and table are made anew for each row, so the starts and notices
        // compared below belong to that row alone.
        fakeSystem system;
        // Each commandSection ends with a newline, which puts [parameters] on a line of its own.
        system.addFile("/app/d.quorba.ini", std::string("[command]\n") + r.commandSection + "[parameters]\np=x;y|z\n");
        system.onStart = [&](const platform::processRequest&) {
            fakeSystem::commandScript script;
            script.startError = r.startError;
            return script;
        };
        settings::applicationFolder folder(system, "/app");
        recordingFrontEnd face;
        // A target that can be recognised: finding it in the request below shows that the output
        // was taken from the front end.
        face.consoleTarget = platform::streamTarget::null();
        // The handler fails the test, since the definition can be read in every row.
        definitionParameters parameters(folder, face, model::PathStyle::posix(),
                                        [](const std::string& error, noticeKind) { ADD_FAILURE() << error; });
        model::replacingParameter table;
        // Loaded before start, which only reads the table; p would otherwise have no value to put
        // in.
        parameters.load("d.quorba.ini", table);
        definitionCommands commands(folder, face, parameters);

        EXPECT_EQ(commands.start("d.quorba.ini", "begin", table, r.launcher), r.started);
        if (r.words.empty()) {
            EXPECT_TRUE(system.started.empty());
        } else {
            // An assertion that ends the test, as the lines below index the first start.
            ASSERT_EQ(system.started.size(), 1u);
            EXPECT_EQ(system.started[0].words, r.words);
            EXPECT_EQ(system.started[0].output.how, platform::streamTarget::kind::nullDevice); // the console's
        }
        std::vector<std::string> told;
        for (const auto& notice : face.notices) {
            EXPECT_EQ(notice.kind, noticeKind::commandStart);
            told.push_back(notice.message);
        }
        // Compares the whole list, so a row that expects no notice also fails on an unexpected
        // one.
        EXPECT_EQ(told, r.told);
    }
}

TEST(definitionCommandsTest, AnUnreadableDefinitionStartsNothingAndIsHandedOn) {
    fakeSystem system;
    system.addFile("/app/d.quorba.ini", "[command]\nbegin=tool\n");
    // The file exists but its reading fails, which must not pass for a definition with no command.
    system.failReading("/app/d.quorba.ini");
    settings::applicationFolder folder(system, "/app");
    recordingFrontEnd face;
    std::vector<std::string> unreadable;
    // Here the handler collects the error instead of failing, and checks that the notice kind
    // start gave to read arrives with it.
    definitionParameters parameters(folder, face, model::PathStyle::posix(),
                                    [&](const std::string& error, noticeKind outsideRun) {
                                        EXPECT_EQ(outsideRun, noticeKind::commandStart);
                                        unreadable.push_back(error);
                                    });
    definitionCommands commands(folder, face, parameters);
    // An empty table is enough, because start returns before it replaces anything.
    EXPECT_FALSE(commands.start("d.quorba.ini", "begin", {}, nullptr));
    // Exactly one entry: the error is handed on once, with its text unchanged.
    EXPECT_EQ(unreadable, std::vector<std::string>{"cannot read /app/d.quorba.ini: Input/output error"});
    EXPECT_TRUE(system.started.empty());
}

} // namespace
} // namespace quorba::run
