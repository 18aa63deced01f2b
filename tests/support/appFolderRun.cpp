/*
 * Writes test files into the fixture's app and bin folders, passing the text through expected to
 * fill in the root path.
 */
#include "tests/support/appFolderRun.h"

namespace quorba::testing {

void appFolderRun::writeDefinition(std::string_view name, std::string_view text) const {
    folder.writeFile("app/" + std::string(name), expected(text));
}

void appFolderRun::writeScript(std::string_view name, std::string_view body) const {
    folder.writeFile("bin/" + std::string(name), expected(body));
}

} // namespace quorba::testing
