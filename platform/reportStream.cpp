#include "platform/system.h"

namespace quorba::platform {

namespace {

// For a system that writes a report only whole: kept until finish.
class heldReport final : public reportStream {
public:
    heldReport(system& writer, std::string where) : sys(writer), path(std::move(where)) {}
    void write(std::string_view bytes) override { text.append(bytes); }
    bool finish(std::string* error) override {
        const model::result<void> written = sys.writeFileReplacing(path, text);
        if (!written && error) {
            *error = written.reason();
        }
        return written.ok();
    }

private:
    system& sys;
    std::string path;
    std::string text;
};

} // namespace

std::unique_ptr<reportStream> system::startReport(const std::string& path) {
    return std::make_unique<heldReport>(*this, path);
}

} // namespace quorba::platform
