#include "settings/commandTimeout.h"

#include "model/pathStyle.h"

#include <charconv>

namespace quorba::settings {

std::string timeoutWanted() {
    return "a whole number of seconds from 0 (no limit) to " + std::to_string(mostTimeoutSeconds);
}

model::result<std::int32_t> timeoutSecondsOf(std::string_view text) {
    std::int32_t seconds = -1;
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (!digits || fault != std::errc() || end != text.data() + text.size() || seconds > mostTimeoutSeconds)
        return model::failure{"\"" + std::string(text) + "\" is not " + timeoutWanted()};
    return seconds;
}

model::result<timeoutSetting> readTimeoutSetting(const applicationFolder& folder) {
    const std::string file =
        std::string(1, model::PathStyle::native().separator) + std::string(settingsFileName);
    model::result<std::string> read = folder.readIniString("run", "timeout", "", file);
    if (!read)
        return model::failure{read.reason()};
    timeoutSetting setting;
    std::string text = std::move(*read);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    while (!text.empty() && blank(text.front()))
        text.erase(0, 1);
    if (text.empty())
        return setting;
    if (const model::result<std::int32_t> seconds = timeoutSecondsOf(text)) {
        setting.seconds = *seconds;
    } else {
        setting.problem = "timeout=" + text + " in " + folder.pathOf(settingsFileName) + ": " + seconds.reason() +
                          "; commands are waited for " + std::to_string(defaultTimeoutSeconds) + " s";
    }
    return setting;
}

std::string timeoutCaption(std::int32_t seconds) {
    return seconds == 0 ? "Time-out: none" : "Time-out: " + std::to_string(seconds) + " s";
}

} // namespace quorba::settings
