#pragma once

#include <span>

#include <sys/stat.h>
#include <sys/types.h>

namespace quorba::platform {

/// The identity a process reads files with.
struct readerIdentity {
    uid_t user;
    gid_t group;
    std::span<const gid_t> supplementaryGroups;
};

/// Whether the permission bits alone let reader open a file for reading, as
/// the kernel's check without capabilities or access control lists decides:
/// the owner class when the user owns the file, else the group class when
/// one of the reader's groups is the file's, else the others class. false
/// means only that the bits do not grant it (privilege or an ACL still may).
inline bool modeGrantsRead(mode_t mode, uid_t owner, gid_t ownerGroup, const readerIdentity& reader) {
    if (reader.user == owner) {
        return (mode & S_IRUSR) != 0;
    }
    bool inGroup = reader.group == ownerGroup;
    for (gid_t group : reader.supplementaryGroups) {
        inGroup = inGroup || group == ownerGroup;
    }
    if (inGroup) {
        return (mode & S_IRGRP) != 0;
    }
    return (mode & S_IROTH) != 0;
}

} // namespace quorba::platform
