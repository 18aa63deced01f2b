#pragma once

// The fixture of the engine's tests over real folders and real commands.

#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "tests/support/recordingFrontEnd.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace quorba::run {

inline std::string replaced(std::string text, const std::string& find, const std::string& by) {
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + by.size())) {
        text.replace(at, find.size(), by);
    }
    return text;
}

// A press of Sync with the only definition of the list chosen and no parameter shown.
inline runRequest requestFor(const std::string& definitionName) {
    runRequest request;
    request.definition = {0, definitionName};
    return request;
}

// A real application folder with one definition over a real site, and
// commands that really run.
struct realRun : ::testing::Test {
    testing::tempFolder temp;
    settings::applicationFolder folder{platform::realSystem(), temp / "app"};
    testing::recordingFrontEnd face;
    runDriver driver{folder, face, model::PathStyle::posix()};
    runRequest request = requestFor("site.quorba.ini");

    realRun() {
        temp.makeFolder("app");
        face.consoleTarget = platform::streamTarget::null();
    }

    /// Writes the definition and loads its parameters, as choosing it does.
    void writeDefinition(const std::string& name, const std::string& text) {
        temp.writeFile("app/" + name, replaced(text, "ROOT", temp.path()));
        driver.loadParameters(name);
    }

    std::string withRoot(const std::string& text) const { return replaced(text, "ROOT", temp.path()); }
};

} // namespace quorba::run
