#pragma once

// The window lives in a module of its own that `quorba` loads only when it opens
// the window, so the command-line front end never pays for loading Qt.

/// Runs the window until it closes; returns the program's exit status.
/// appPath is the application folder already decided by the caller.
extern "C" int quorbaWindowMain(int argc, char** argv, const char* appPath);

inline constexpr const char* quorbaWindowModuleName = "libquorba-window.so";
inline constexpr const char* quorbaWindowEntryName = "quorbaWindowMain";
