#pragma once

#include "model/pathStyle.h"
#include "model/wildcardPattern.h"
#include "platform/system.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

/// Receives what a walk selects and what stops it.
class folderVisitor {
public:
    virtual ~folderVisitor() = default;
    virtual void processFolder(const std::string& folderPath) = 0;
    /// A folder that cannot be listed, or a folder pattern that is invalid.
    /// The visitor reports it and sets the stop flag; the walk winds down.
    virtual void walkFailure(const std::string& description) = 0;
};

/// Walks the folders a selector names, depth first, visiting the children of
/// a folder in reverse listing order. Only the folders of the current path
/// are kept, each with its complete listing.
class folderWalker {
public:
    folderWalker(platform::system& system, model::PathStyle style, const bool& stopRequested, folderVisitor& visitor);

    void walkFolders(std::string_view selector, const std::string& folderPath);

private:
    enum class walkMode {
        plain,
        descendant,
        descendantOrSelf
    };

    /// below: the call was made for a child of a descendant walk, so the
    /// descendant mode tests the folder itself as descendant-or-self does.
    void walk(std::string_view selector, const std::string& folderPath, bool below);
    /// nullopt after reporting an invalid pattern.
    std::optional<bool> matches(std::string_view pattern, std::string_view name);

    // A selector has few segments; each is compiled once per walk.
    struct compiledSegment {
        std::string text;
        std::optional<model::wildcardPattern> pattern;
        std::string fault;
    };

    platform::system& sys;
    model::PathStyle pathStyle;
    const bool& stop;
    folderVisitor& target;
    std::vector<platform::folderIdentity> walkPath;
    std::vector<compiledSegment> segments;
};

} // namespace quorba::run
