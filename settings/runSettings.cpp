#include "settings/runSettings.h"

#include <string>

namespace quorba::settings {

runSettings readRunSettings(const applicationFolder& folder) {
    const std::string file(settingsFileName);
    runSettings read;
    const model::result<std::int32_t> strict = folder.readIniInt("run", "strict", 0, file);
    read.strict = strict.valueOr(0) == 1;
    read.readable = strict.ok();
    read.explain = read.readable && folder.readIniInt("run", "explain", 0, file).valueOr(0) == 1;
    return read;
}

} // namespace quorba::settings
