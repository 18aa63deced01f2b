#pragma once

#include "run/frontEnd.h"
#include "run/runDriver.h"
#include "run/runRequest.h"
#include "run/watchSession.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::window {

inline constexpr const char* consoleTitle = "console - Quorba";
inline constexpr const char* noFolderWatchNotice = "Sync on change: this system offers no folder watch\r\n";
inline constexpr const char* definitionDefaultExpansion = "d:\\www\\site\\";

/// The captions and tips of the controls, as both windows show them.
inline constexpr const char* syncCaption = "Sync";
inline constexpr const char* syncKeyTip = "Alt + S";
inline constexpr const char* debugBoxCaption = "Debug : no execute";
inline constexpr const char* debugKeyTip = "Space";
inline constexpr const char* parameterEqualsCaption = "=";
inline constexpr const char* parameterDefaultCaption = "::=";
inline constexpr const char* debugMenuCaption = "&debugLevel";
inline constexpr const char* consoleMenuCaption = "&console - Quorba";
inline constexpr const char* syncOnChangeMenuCaption = "Sync on c&hange";
inline constexpr int levelCount = 4;

/// Stored colour values with the high bit set name a system colour by their low bits.
inline constexpr std::uint32_t systemColourWindow = 0x80000005u;
inline constexpr std::uint32_t systemColourWindowText = 0x80000008u;
inline constexpr std::uint32_t systemColourHighlight = 0x8000000Du;

/// The log's colours as quorba.ini stores them ("bk", "fr" and "notice" of
/// section "color"): the system's window colours where it says nothing, and
/// for the notices (problems, explanations, a cancel) its highlight colour,
/// which stands out from the text in a light palette and in a dark one.
struct logColourValues {
    std::uint32_t background = systemColourWindow;
    std::uint32_t text = systemColourWindowText;
    std::uint32_t notice = systemColourHighlight;
};

/// How often "Sync on change" rescans the folders past the system's limit of
/// watches: as --watch does by default.
inline constexpr std::chrono::milliseconds syncOnChangeRescan = run::defaultRescanInterval;

/// The window's caption at a debug level, and the level's menu item.
const char* levelCaptionText(int level);
const char* levelItemCaption(int level);

/// What became of the hot key Alt+S at load.
enum class hotKeyState {
    ours,
    /// The system has no hot keys (no X server, say): nothing to tell.
    unavailable,
    /// Another program, or another Quorba, holds it.
    heldElsewhere,
};

/// What started a sync: the window tells the desktop of one it did not see start.
enum class syncStart {
    button,
    hotKey,
    watch,
};

/// The log's line for a run a Cancel stopped: "cancelled after 3 of 12
/// files", "of at least 12" where the count was cut short, or without "of"
/// where none was made.
std::string cancelNotice(const run::runOutcome& outcome);

/// The desktop notification of a sync of definition that ended with outcome:
/// "Quorba: gzip – 12 files, 1 failure".
std::string syncNotification(const std::string& definition, const run::runOutcome& outcome);

/// The controls as the handlers use them. Each face (the Qt window, the
/// native Win32 window) implements them with its toolkit; what the handlers
/// decide lives once, in windowModel.
class windowControls {
public:
    virtual ~windowControls() = default;

    virtual void setWindowCaption(const std::string& caption) = 0;
    virtual void setLevelMark(int index, bool checked) = 0;
    virtual bool consoleMarked() const = 0;
    virtual void setConsoleMark(bool checked) = 0;
    /// The top-level window titled consoleTitle: shown without taking the
    /// focus, or hidden. Nothing happens when there is none.
    virtual void showConsole(bool shown) = 0;
    /// Pops the context menu up at a place of the frame, in twips.
    virtual void popUpMenu(float x, float y) = 0;
    virtual bool debugBoxChecked() const = 0;

    virtual void addDefinition(const std::string& name) = 0;
    /// The selected entry of the definition list, -1 for none.
    virtual int selectedDefinition() const = 0;
    virtual std::string definitionText(int index) const = 0;
    /// Selects an entry without running the list's handler.
    virtual void setSelectedDefinition(int index) = 0;
    virtual void setDefinitionListEnabled(bool enabled) = 0;
    virtual void setSyncEnabled(bool enabled) = 0;
    virtual void setSyncCaption(const std::string& caption) = 0;

    virtual void clearParameterKeys() = 0;
    virtual void addParameterKey(const std::string& key) = 0;
    virtual int selectedParameter() const = 0;
    /// Selects an entry without running the list's handler.
    virtual void setSelectedParameter(int index) = 0;
    /// The parameter list, the value box, the expansion and the two labels.
    virtual void setParameterControlsEnabled(bool enabled) = 0;
    virtual std::string parameterText() const = 0;
    virtual void setParameterText(const std::string& text) = 0;
    virtual void setExpansion(const std::string& text) = 0;

    /// The log's colours, as stored values (see logColourValues).
    virtual void setLogColours(const logColourValues& colours) = 0;
    /// What the context menu shows as information, not as a choice ("Jobs: 4 (quorba.ini)").
    virtual void showInformation(const std::vector<std::string>& items) = 0;
    /// The console window titled consoleTitle, opened and shown without the focus.
    virtual void openConsole() = 0;
    /// Lets the toolkit's waiting events run once.
    virtual void letEventsRun() = 0;
    /// The hook of the window's messages, through which the hot key comes.
    virtual void hookWindow() = 0;
    /// Makes Alt+S the window's hot key, where the system has hot keys.
    virtual hotKeyState registerHotKey() = 0;
    /// A line for the console; where there is none, for standard error.
    virtual void writeToConsole(std::string_view line) = 0;
    /// A modal warning box over the window.
    virtual void showWarning(std::string_view message) = 0;
    /// The window has the keyboard focus of the desktop.
    virtual bool windowActive() const = 0;
    /// A desktop notification with text; where the desktop shows none, nothing.
    virtual void notifyDesktop(const std::string& text) = 0;
};

/// What closing asks for.
enum class closeAnswer {
    closeNow,
    /// A run is under way: it was asked to stop, the window closes after it.
    afterRun,
};

/// The handlers of the window, without a toolkit: the debug levels, the
/// console switch, the context menu, the choice of definition and parameter,
/// Sync and closing. The face calls them from its events and shows what they
/// set through windowControls.
class windowModel {
public:
    windowModel(run::runDriver& driver, windowControls& controls);

    /// 1-based number of the parameter shown in the value box, 0 for none.
    std::size_t editedParameterNumber = 0;

    void mnuDebugLv_Click(int Index);
    void chkDebug_Click();
    void mnuConsole_Click();
    void Frame1_MouseUp(int Button, int Shift, float X, float Y);
    /// Shift+F10 or the Menu key, from any control: the context menu over the
    /// frame, near its left edge, so the levels and the console need no mouse.
    void menuKey_Press();
    /// Escape: during a run the Cancel, as Sync and Alt+S are then; else nothing.
    void escapeKey_Press();
    /// The Cancel during a run: the command under way is the last; the rest of
    /// the walk is counted while the caption says it is cancelling; a second
    /// Cancel ends the count.
    void cancelRun();
    /// In this order: the log's colours, the notification switch and the
    /// information items from quorba.ini, the console, the events let run once, the definitions of
    /// folder (the first one chosen), the hook and the hot key.
    void Form_Load(settings::applicationFolder& folder);
    /// The first activation hides the console; later ones do nothing.
    void Form_Activate();
    /// Fills the definition list and selects its first entry; without any,
    /// Sync is disabled and the log says why.
    void loadDefinitions(const std::vector<std::string>& names, const std::string& noneReason);
    void cmbfileProcessingDefinitions_Click();
    /// The driver's parameters in the parameter list, the first one shown.
    void showParameters();
    void cmbParameters_Click();
    /// Program choices of an entry, which run the list's handler as a user's would.
    void selectDefinition(int index);
    void selectParameter(int index);

    /// A click on Sync or the hot key: starts a run while idle, else asks it
    /// to stop. true when the window is to close now (closing was asked
    /// during the run that just ended).
    bool cmdSync_Click(syncStart started = syncStart::button);
    /// A sync of definition has ended: one the hot key or the watch started
    /// while the window is not active is told to the desktop (a watch's sync
    /// only when it selected a file), unless "notify=0" in section "window"
    /// of quorba.ini says otherwise.
    void syncEnded(syncStart started, const std::string& definition, const run::runOutcome& outcome);
    /// A request to close. During a run the run is asked to stop first.
    closeAnswer closeRequested();
    /// The window goes: the commands past their time-out that still run are
    /// ended (SIGTERM, SIGKILL after a grace) and waited for, so that none
    /// outlives it, then the driver is closed (the end command runs).
    void Form_Unload();
    bool closing() const { return closeAfterRun; }

    /// The window's caption: the level's, then " - watching" while "Sync on
    /// change" is on, then " - stopping" once closing waits for the run, or
    /// else " - cancelling" after a Cancel until the run ends.
    std::string caption() const;
    /// "Sync on change" began or ended; the caption says so.
    void setWatching(bool on);
    /// Choosing another definition ended the watch of this one: the log says so.
    void watchEnded(const std::string& definition);

    /// At start: the file commands a run may run at once, from "jobs" of
    /// section "run" of quorba.ini (0 for one per processor; a value out of
    /// range is 1), given to the driver, and its information item "Jobs: N"
    /// added; "walkers" beside it too (0 for the default; out of range, 0). A settings file that cannot be read is told
    /// in the log.
    void loadJobs();
    /// At start: the wait for each file command, from "timeout" of section
    /// "run" of quorba.ini (10 s when unset or not a number of seconds, told
    /// in the log; 0 for no limit), given to the driver, and its information
    /// item "Time-out: N s" added.
    void loadTimeout();
    /// At start: the launcher of file commands, from "launcher" and
    /// "launch_begin_end" of section "run" of quorba.ini, given to the driver,
    /// and its information item "Launcher: srun" added. A line that cannot
    /// be taken is told in the log, and commands run without a launcher.
    void loadLauncher();
    /// The context menu's information, one item each, in the order added.
    const std::vector<std::string>& informationItems() const { return information; }

    /// Where a notice of the run goes: the log, the console or a warning box.
    void notice(run::noticeKind kind, std::string_view message);

    /// Sync reads "Cancel" and the list is disabled while a run goes on.
    void showRunning(bool running);
    /// The problems a run of the chosen definition would be told of (check
    /// errors, folders its walk cannot enter, an unreadable quorba.ini), each
    /// a line of the log unless the log has it already.
    void tellProblems();
    /// A message that gets a line of the log of its own, also in the middle of a line.
    void noticeInLog(std::string_view message);

    run::chosenDefinition chosenDefinition() const;
    /// What a press of Sync asks for: the chosen definition and the parameter being edited.
    run::runRequest syncRequest() const;

    run::runDriver& driver() { return syncDriver; }

private:
    run::runDriver& syncDriver;
    windowControls& ui;
    std::vector<std::string> information;
    std::unique_ptr<run::commandLauncher> launcher; // the driver's, for as long as the window lives
    bool activatedOnce = false;
    bool notifying = true;
    bool watching = false;
    bool closeAfterRun = false;
    bool cancelling = false;
};

/// The log's colours quorba.ini of folder gives, the defaults where it
/// cannot be read or says nothing.
logColourValues readLogColours(settings::applicationFolder& folder);

/// Underscores of the summary line: as many as fit the log's width, less six.
/// Both widths in twips, rounded to whole twips (halves to the even one).
std::size_t underscoreCount(double logWidth, double underscoreWidth);

} // namespace quorba::window
