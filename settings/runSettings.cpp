#include "settings/runSettings.h"

#include <string>

namespace quorba::settings {

model::result<runSettings> readRunSettings(const applicationFolder& folder) {
    const std::string file(settingsFileName);
    const model::result<std::int32_t> strict = folder.readIniInt("run", "strict", 0, file);
    if (!strict)
        return model::failure{strict.reason()};
    runSettings read;
    read.strict = *strict == 1;
    read.explain = folder.readIniInt("run", "explain", 0, file).valueOr(0) == 1;
    return read;
}

} // namespace quorba::settings
