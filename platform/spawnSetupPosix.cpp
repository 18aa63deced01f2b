#include "platform/spawnSetupPosix.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace quorba::platform::posix {

spawnSetup::spawnSetup() {
    actionsReady = posix_spawn_file_actions_init(&actions) == 0;
    attributesReady = posix_spawnattr_init(&attributes) == 0;
}

spawnSetup::~spawnSetup() {
    if (actionsReady) {
        posix_spawn_file_actions_destroy(&actions);
    }
    if (attributesReady) {
        posix_spawnattr_destroy(&attributes);
    }
    for (int fd : copies) {
        ::close(fd);
    }
}

int spawnSetup::prepare(const processRequest& request) {
    if (!actionsReady || !attributesReady) {
        return ENOMEM;
    }
    const streamTarget* targets[] = {&request.input, &request.output, &request.error};
    for (int stream = 0; stream < 3; ++stream) {
        if (const int rc = addStream(stream, *targets[stream]); rc != 0) {
            return rc;
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors opened without O_CLOEXEC (by a library, say) stay ours too.
    if (const int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3); rc != 0) {
        return rc;
    }
#endif
    return setSignals();
}

// A child takes the signal mask and ignored signals across exec: give it a
// clean mask, and SIGPIPE as a pipeline in a shell would have it (SIGXFSZ
// too, which this program ignores for itself).
int spawnSetup::setSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    if (const int rc = posix_spawnattr_setsigmask(&attributes, &none); rc != 0) {
        return rc;
    }
    if (const int rc = posix_spawnattr_setsigdefault(&attributes, &defaults); rc != 0) {
        return rc;
    }
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (const int rc = addOwnGroup(flags); rc != 0) {
        return rc;
    }
    return posix_spawnattr_setflags(&attributes, flags);
}

// A group of its own: a command that signals its group (kill 0), or a
// terminal's Ctrl+C, reaches the command and what it started, never this
// program; and the command and its children can be ended together. Better, a
// session of its own, which leads a group of the same number: without a
// controlling terminal a command that opens /dev/tty to ask something fails
// at once, rather than being stopped by SIGTTIN until its wait is over.
int spawnSetup::addOwnGroup(short& flags) {
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
    return 0;
#else
    flags |= POSIX_SPAWN_SETPGROUP;
    return posix_spawnattr_setpgroup(&attributes, 0);
#endif
}

int spawnSetup::addStream(int stream, const streamTarget& target) {
    switch (target.how) {
    case streamTarget::kind::inherit:
        return 0;
    case streamTarget::kind::nullDevice:
        return posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    case streamTarget::kind::descriptor: {
        int source = target.descriptor;
        if (source >= 0 && source <= 2 && source != stream) {
            // The child rearranges 0, 1 and 2 in order; a copy above them
            // survives when an earlier stream is put over this source.
            source = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
            if (source < 0) {
                return errno;
            }
            copies.push_back(source);
        }
        return posix_spawn_file_actions_adddup2(&actions, source, stream);
    }
    }
    return EINVAL;
}

} // namespace quorba::platform::posix
