#include "platform/reaperPosix.h"

#include "platform/waitHelpersPosix.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorba::platform::posix {

namespace {

/// One thread, started on first need, polls an eventfd and the pidfds of the
/// processes handed to it; it only ever waits for its own pids, so no other
/// wait in the program loses a child.
class reaper {
public:
    static reaper& instance() {
        // Never destroyed: the thread may outlive every static at exit.
        static reaper* const one = new reaper;
        return *one;
    }

    void adopt(pid_t pid, int pidfd) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            arriving.push_back({pid, pidfd});
            if (!running) {
                running = begin();
            }
            if (!running) {
                // No thread to be had: reap what has ended, keep the rest for later.
                std::erase_if(arriving, [](const orphan& o) { return reapIfEnded(o); });
            }
            wake = running;
        }
        if (wake) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
        }
    }

private:
    struct orphan {
        pid_t pid;
        int pidfd;
    };

    static bool reapIfEnded(const orphan& o) {
        int status = 0;
        if (waitWithoutBlocking(o.pid, status) == 0) {
            return false;
        }
        // Reaped, or gone already (ECHILD): nothing left to wait for.
        ::close(o.pidfd);
        return true;
    }

    bool begin() {
        if (wakeFd < 0) {
            wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd < 0) {
                return false;
            }
        }
        return startQuietThread([this] { watch(); });
    }

    void watch() {
        std::vector<orphan> watched;
        std::vector<pollfd> descriptors;
        for (;;) {
            descriptors.assign(1, pollfd{wakeFd, POLLIN, 0});
            for (const orphan& o : watched) {
                descriptors.push_back({o.pidfd, POLLIN, 0});
            }
            if (::poll(descriptors.data(), descriptors.size(), -1) < 0) {
                // Only a shortage of memory gets here (every signal is blocked): let it pass.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (descriptors[i + 1].revents == 0 || !reapIfEnded(watched[i])) {
                    watched[kept++] = watched[i];
                }
            }
            watched.resize(kept);
            if (descriptors[0].revents != 0) {
                takeArrivals(watched);
            }
        }
    }

    void takeArrivals(std::vector<orphan>& watched) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
        std::lock_guard lock(mutex);
        watched.insert(watched.end(), arriving.begin(), arriving.end());
        arriving.clear();
    }

    std::mutex mutex;
    std::vector<orphan> arriving;
    int wakeFd = -1;
    bool running = false;
};

} // namespace

void reapWhenEnded(pid_t pid, int pidfd) { reaper::instance().adopt(pid, pidfd); }

} // namespace quorba::platform::posix
