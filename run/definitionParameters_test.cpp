/*
 * Checks loading, telling and substitution against a fake file system and a front end that records
 * its notices. The fixture wires one definitionParameters to both and keeps read failures in a
 * list of their own, apart from the notices. Tests write a definition file under /app, load it
 * into the shared table and compare the table, the notices and the failures with what is expected.
 */
#include "run/definitionParameters.h"

#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"
#include "tests/support/recordingFrontEnd.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quorba::run {
namespace {

using testing::fakeSystem;
using testing::recordingFrontEnd;

// The order of the members matters: they are built from top to bottom, and parameters is given
// folder and face and has a callback that writes to unreadable, so these stand before it.
struct parametersOfADefinition : ::testing::Test {
    fakeSystem system;
    settings::applicationFolder folder{system, "/app"};
    recordingFrontEnd face;
    std::vector<std::string> unreadable;
    definitionParameters parameters{folder, face, model::PathStyle::posix(),
                                    [this](const std::string& error, noticeKind outsideRun) {
                                        // load passes this kind along with the reason, for use
                                        // when no run is under way.
                                        EXPECT_EQ(outsideRun, noticeKind::parameterProblem);
                                        unreadable.push_back(error);
                                    }};
    model::replacingParameter table;

    // Checks the kind of each recorded notice on the way, so the tests need to compare messages
    // only.
    std::vector<std::string> noticesTold() const {
        std::vector<std::string> messages;
        for (const auto& notice : face.notices) {
            EXPECT_EQ(notice.kind, noticeKind::parameterProblem);
            messages.push_back(notice.message);
        }
        return messages;
    }
};

TEST_F(parametersOfADefinition, LoadingTellsEachProblemOnceUntilAFreshStart) {
    system.addFile("/app/d.quorba.ini", "[parameters]\np=1\nnoequals\nP=2\n");
    const std::vector<std::string> problems{R"(d.quorba.ini: parameter line 2 "noequals" has no "=": ignored)",
                                            R"(d.quorba.ini: parameter line 3 "P=2" repeats the name "p": ignored)"};
    parameters.load("d.quorba.ini", table);
    EXPECT_EQ(table.parameterKeys, std::vector<std::string>{"$(p)"});
    EXPECT_EQ(table.parameterWords, std::vector<std::string>{"1"});
    EXPECT_EQ(noticesTold(), problems);

    parameters.load("d.quorba.ini", table); // the same problems again: told already
    EXPECT_EQ(noticesTold(), problems);

    parameters.startAfresh();
    parameters.load("d.quorba.ini", table);
    EXPECT_EQ(noticesTold().size(), 4u);
    EXPECT_TRUE(unreadable.empty());
}

// An unreadable definition is never taken in silence as one without parameters.
TEST_F(parametersOfADefinition, AnUnreadableDefinitionLeavesANewTableAndIsHandedOn) {
    system.addFile("/app/d.quorba.ini", "[parameters]\np=1\n");
    // This first load fills the table, so that finding it empty after the failed one proves it was
    // made new.
    parameters.load("d.quorba.ini", table);
    system.failReading("/app/d.quorba.ini");
    parameters.load("d.quorba.ini", table);
    EXPECT_TRUE(table.parameterKeys.empty());
    EXPECT_EQ(unreadable, std::vector<std::string>{"cannot read /app/d.quorba.ini: Input/output error"});
    // The reason goes through the callback alone; load adds no notice of its own.
    EXPECT_TRUE(face.notices.empty());
}

TEST_F(parametersOfADefinition, SubstitutionTakesTheEditExpandsAndRefusesAnEmptiedFolder) {
    struct row {
        const char* name;
        const char* section;
        int edited; // the parameter shown for editing, -1 for none
        const char* text;
        definitionParameters::substitution expected;
        const char* substituted;
        std::vector<std::string> told;
    };
    using enum definitionParameters::substitution;
    const std::array<row, 3> rows{{
        {"an edit not yet taken over counts, in the values expanded too",
         "a=x\nb=$(a)/y\n",
         0,
         "/r/$(b)/$(a)",
         done,
         "/r/edited/y/edited",
         {}},
        {"an edit past the last parameter is told and dropped",
         "a=x\n",
         4,
         "/r/$(a)",
         done,
         "/r/x",
         {"d.quorba.ini: there is no parameter number 5: value not stored"}},
        {"an empty value that makes a folder the root",
         "root=\n",
         -1,
         "$(root)/*{ * : none ( : ) true ; }\n",
         folderEmptied,
         "/*{ * : none ( : ) true ; }\n",
         {"d.quorba.ini: the folder of the instruction \"$(root)/*\" is the root of the file system only because "
          "$(root) is empty; nothing of the definition runs"}},
    }};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        system.addFile("/app/d.quorba.ini", std::string("[parameters]\n") + r.section);
        parameters.load("d.quorba.ini", table);
        // Drops what the load or an earlier row told and lets repeats be told again, so the check
        // below sees the notices of this substitution alone.
        face.notices.clear();
        parameters.startAfresh();
        runRequest request;
        request.definition = {0, "d.quorba.ini"};
        request.parameterIndex = r.edited;
        request.parameterText = "edited";
        std::string text = r.text;
        EXPECT_EQ(parameters.substitute(text, request, table), r.expected);
        EXPECT_EQ(text, r.substituted);
        EXPECT_EQ(noticesTold(), r.told);
    }
}

} // namespace
} // namespace quorba::run
