#include "settings/commandTimeout.h"

#include "model/pathStyle.h"

#include <charconv>

namespace quorba::settings {

std::optional<std::int32_t> timeoutSecondsOf(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int32_t seconds = -1;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (fault != std::errc() || end != text.data() + text.size() || seconds > mostTimeoutSeconds)
        return std::nullopt;
    return seconds;
}

timeoutSetting readTimeoutSetting(const applicationFolder& folder) {
    const std::string file =
        std::string(1, model::PathStyle::native().separator) + std::string(settingsFileName);
    timeoutSetting setting;
    std::string error;
    std::string text = folder.readIniString("run", "timeout", "", file, &error);
    if (!error.empty()) {
        setting.problem = error;
        setting.unreadable = true;
        return setting;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    while (!text.empty() && blank(text.front()))
        text.erase(0, 1);
    if (text.empty())
        return setting;
    if (const std::optional<std::int32_t> seconds = timeoutSecondsOf(text)) {
        setting.seconds = *seconds;
    } else {
        setting.problem = "timeout=" + text + " in " + folder.pathOf(settingsFileName) +
                          " is no number of seconds from 0 to " + std::to_string(mostTimeoutSeconds) +
                          "; commands are waited for " + std::to_string(defaultTimeoutSeconds) + " s";
    }
    return setting;
}

std::string timeoutCaption(std::int32_t seconds) {
    return seconds == 0 ? "Time-out: none" : "Time-out: " + std::to_string(seconds) + " s";
}

} // namespace quorba::settings
