#pragma once

#include "platform/system.h"

#include <vector>

#include <spawn.h>

namespace quorba::platform::posix {

/// Owns what one posix_spawn call needs and frees it on every path: the
/// child's standard streams as the request says, no other descriptor of
/// ours, a clean signal mask and default dispositions.
class spawnSetup {
public:
    spawnSetup();
    ~spawnSetup();
    spawnSetup(const spawnSetup&) = delete;
    spawnSetup& operator=(const spawnSetup&) = delete;

    /// 0, or the errno value of the first step that failed.
    int prepare(const processRequest& request);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    int addStream(int stream, const streamTarget& target);
    int setSignals();
    int addOwnGroup(short& flags);

    bool actionsReady = false;
    bool attributesReady = false;
    std::vector<int> copies;
};

} // namespace quorba::platform::posix
