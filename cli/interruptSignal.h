#pragma once

#include "platform/system.h"

#include <chrono>
#include <span>

namespace quorba::cli {

/// What a Ctrl+C is answered with on standard error: the first during a run,
/// the second, the first while a watch waits. Arrays, so that a signal
/// handler can write them as they are.
inline constexpr char cancelMessage[] =
    "quorba: stopping the run after the current command (Ctrl+C again ends that command)\n";
inline constexpr char endMessage[] = "quorba: ending the running command\n";
inline constexpr char idleMessage[] = "quorba: ending the watch\n";

/// Takes Ctrl+C (SIGINT), SIGTERM and SIGHUP as the command line's Cancel:
/// the first asks the run to stop after the current command, said at once
/// on standard error; a further one asks to end the running command too.
/// A signal the program was started with ignored (a job in the background,
/// nohup) stays ignored.
void watchInterrupt();

/// True once for the Cancel of a signal that arrived since watchInterrupt().
bool takeInterrupt();

/// Whether the first signal already ends the running commands (each asked
/// to end, then waited for), as a launcher that holds resources for them
/// asks; the run still ends with its summary and report.
void endCommandsAtCancel(bool on);

/// The signal that asked to end the running command (the second one), 0 while none did.
int endingSignal();

/// Waits for a command as process::wait does; a second signal meanwhile ends
/// the command's process group (SIGTERM, then SIGKILL after two seconds).
platform::waitOutcome waitInterruptibly(platform::process& started, std::chrono::milliseconds timeout);

/// Whether a run is going (the default). A watch waiting for changes says
/// not, so that a signal then says the watch ends rather than a command.
void runUnderway(bool underway);

/// Whether a status line stands on standard error, so that a message said
/// at a signal first takes it away.
void statusLineShown(bool shown);

/// Waits at most timeout until one of running has ended, as
/// platform::waitForAny does; a second signal meanwhile ends the process
/// group of each.
void waitAnyInterruptibly(std::span<platform::process* const> running, std::chrono::milliseconds timeout);

/// Sleeps for span, or less when a signal arrives.
void pauseInterruptibly(std::chrono::milliseconds span);

} // namespace quorba::cli
