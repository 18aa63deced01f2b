#include "settings/runSettings.h"

#include <string>

namespace quorba::settings {

runSettings readRunSettings(const applicationFolder& folder) {
    const std::string file(settingsFileName);
    runSettings read;
    std::string error;
    read.strict = folder.readIniInt("run", "strict", 0, file, &error) == 1;
    read.readable = error.empty();
    read.explain = read.readable && folder.readIniInt("run", "explain", 0, file, &error) == 1;
    return read;
}

} // namespace quorba::settings
