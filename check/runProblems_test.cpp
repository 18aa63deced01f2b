/*
 * Runs problemsBeforeRun over a table of small definitions on a fake file system and compares the
 * whole list of lines, wording and order included. Each row loads its parameter table from the
 * file first and edits it afterwards, so the overload that takes a table is the one called.
 */
#include "check/runProblems.h"

#include "tests/support/fakeSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace quorba::check {
namespace {

// Given both to the fake system and to the check, so the expected paths do not depend on the
// platform the tests run on.
constexpr model::PathStyle posix = model::PathStyle::posix();

// A definition whose instruction walks $(root); /srv/site exists.
constexpr const char* definition = "[parameters]\n"
                                   "root=/srv/site\n"
                                   "[instructions]\n"
                                   "$(root)/* { *.html : old ( $@.gz : $@ ) gzip -k $@ ; }\n";

// Both hooks are called for every row, so a row with nothing to do passes a lambda that does
// nothing: calling an empty std::function would throw.
struct problemRow {
    const char* name;
    const char* text;                                      // the definition file
    std::function<void(testing::fakeSystem&)> arrange;     // beyond /srv/site and the file
    std::function<void(model::replacingParameter&)> edit;  // the table as the user edited it
    std::vector<std::string> expected;
};

TEST(problemsBeforeRun, TellsErrorsFoldersTheWalkCannotEnterAndTheSettingsFile) {
    const auto none = [](auto&) {};
    const std::array rows{
        problemRow{"a sound definition", definition, none, none, {}},
        problemRow{"warnings of --check are not told",
                   "[instructions]\n/srv/site { *.html : ( : ) gzip ; }\n",
                   none,
                   none,
                   {}},
        problemRow{"an unclosed quote is told, a placeholder in a shell's script is not",
                   "[instructions]\n/srv/site { *.html : none ( : ) gzip \"$@ ; *.css : none ( : ) sh -c \"cat $@\" ; }\n",
                   none,
                   none,
                   {"/app/t.quorba.ini:2:33: error: unclosed quote in the command line \"gzip \"$@\": a run starts "
                    "nothing for the file and counts it as failed"}},
        problemRow{"a \";\" after \"}\" drops the next instruction",
                   "[instructions]\n/srv/site { *.html : none ( : ) gzip ; } ;\n/srv/site { *.css : none ( : ) x ; }\n",
                   none,
                   none,
                   {"/app/t.quorba.ini:2:42: error: folder selector \"; /srv/site\" is not rooted: expected \"/\" at "
                    "its start, found \";\""}},
        problemRow{"the edited root does not exist",
                   definition,
                   none,
                   [](model::replacingParameter& table) { table.setParameter("ROOT", "/mnt/not-mounted"); },
                   {"/app/t.quorba.ini:4:1: warning: folder \"/mnt/not-mounted\" does not exist: the walk finds "
                    "nothing below it"}},
        problemRow{"the root cannot be listed",
                   definition,
                   [](testing::fakeSystem& system) {
                       // The folder still exists; only listing it fails. The expected line is this
                       // message with the walk's consequence added.
                       system.failListing("/srv/site", "cannot list /srv/site: Permission denied");
                   },
                   none,
                   {"/app/t.quorba.ini:4:1: warning: cannot list /srv/site: Permission denied: the walk finds "
                    "nothing below it"}},
        problemRow{"a last folder without a wildcard does not exist",
                   "[instructions]\n/srv/site/pages { *.html : none ( : ) gzip ; }\n",
                   none,
                   none,
                   {"/app/t.quorba.ini:2:1: warning: folder \"/srv/site/pages\" does not exist: the walk finds "
                    "nothing below it"}},
        problemRow{"the root is a file",
                   definition,
                   [](testing::fakeSystem& system) { system.addFile("/srv/file"); },
                   [](model::replacingParameter& table) { table.setParameter("root", "/srv/file"); },
                   {"/app/t.quorba.ini:4:1: warning: \"/srv/file\" is not a folder: the walk finds nothing below it"}},
        problemRow{"quorba.ini cannot be read",
                   definition,
                   [](testing::fakeSystem& system) {
                       // The file has to exist before it can be unreadable, since a missing one is
                       // no problem. The other rows have no quorba.ini and expect no line about
                       // it.
                       system.addFile("/app/quorba.ini", "[color]\n");
                       system.setReadable("/app/quorba.ini", false);
                   },
                   none,
                   {"cannot read /app/quorba.ini: Permission denied"}},
        problemRow{"the definition cannot be read",
                   definition,
                   [](testing::fakeSystem& system) { system.setReadable("/app/t.quorba.ini", false); },
                   none,
                   {"cannot read /app/t.quorba.ini: Permission denied"}},
    };
    for (const problemRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new system for each row, so that a failure arranged in one cannot reach the next.
        testing::fakeSystem system(posix);
        system.addFolder("/srv/site");
        system.addFile("/app/t.quorba.ini", row.text);
        // Comes after the definition is added, because one row makes that very file unreadable,
        // and before anything is read.
        row.arrange(system);
        const settings::applicationFolder folder(system, "/app");
        model::replacingParameter table;
        // A failed read falls back to empty text, so a row without usable parameters still reaches
        // the check, with nothing loaded.
        table.analyze(folder.readIniSection("parameters", "/t.quorba.ini").valueOr(""));
        // Has to follow the load, as the user's edits replace loaded values. One row sets "ROOT"
        // where the file says "root" and expects the new folder in the message, so case does not
        // matter here.
        row.edit(table);
        EXPECT_EQ(problemsBeforeRun(folder, "t.quorba.ini", table, posix), row.expected);
    }
}

} // namespace
} // namespace quorba::check
