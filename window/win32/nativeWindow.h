#pragma once

#include "run/frontEnd.h"
#include "run/runDriver.h"
#include "run/watchSession.h"
#include "settings/applicationFolder.h"
#include "window/model/changeFollower.h"
#include "window/model/windowLayout.h"
#include "window/model/windowModel.h"
#include "window/win32/notificationArea.h"

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorba::window::win32 {

/// Window classes and control identifiers, which a test program looks for.
inline constexpr const wchar_t* mainClassName = L"QuorbaMain";
inline constexpr const wchar_t* frameClassName = L"QuorbaFrame";

enum controlId : int {
    idDefinitions = 101,
    idSync = 102,
    idDebug = 103,
    idLog = 104,
    idFrame = 105,
    idParameters = 106,
    idParameter = 107,
    idLabel1 = 108,
    idLabel2 = 109,
    idDefaultParameter = 110,
    idLevel0 = 200, // the four level items follow it
    idConsole = 210,
    idSyncOnChange = 212,
    idInformation = 220, // the information items follow it, shown, not chosen
    idLogCopy = 300,     // the log's own menu
    idLogSelectAll = 301,
};

inline constexpr int hotKeyId = 1001;

/// The window's timers: Sync on change's two waits, and its start once a run is over.
enum timerId : UINT_PTR {
    timerQuiet = 1,
    timerRescan = 2,
    timerStartWatch = 3,
};

/// The window in native Win32 controls: the controls of the Qt window with
/// the same places in twips, its handlers through windowModel, the console
/// of AllocConsole, the hot key of RegisterHotKey, Sync on change on the
/// window's timers.
class nativeWindow : public run::frontEnd, public windowControls, private followerClock {
public:
    explicit nativeWindow(settings::applicationFolder& folder);
    ~nativeWindow() override;
    // The window's user data holds a raw pointer to this object, so a copy would share the handles
    // while messages still went to the first one.
    nativeWindow(const nativeWindow&) = delete;
    nativeWindow& operator=(const nativeWindow&) = delete;

    /// Loads and shows the window and runs its messages until it is gone.
    int run();

    // The face of the run.
    void logCleared() override;
    void logAppended(std::string_view piece) override;
    void logMarked(std::string_view piece, run::logPiece kind) override;
    void moveLogCaretToStart() override;
    void yield() override;
    platform::waitOutcome waitFor(platform::process& started, std::chrono::milliseconds timeout) override;
    void waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) override;
    void hideConsoleUnlessKept() override;
    void beep(run::sound which) override;
    void showFailure(std::string_view message) override;
    void notice(run::noticeKind kind, std::string_view message) override;
    std::size_t underscoreCount() override;
    void showRunning(bool running) override;

    // The controls as the handlers use them.
    void setWindowCaption(const std::string& caption) override;
    void setLevelMark(int index, bool checked) override;
    bool consoleMarked() const override;
    void setConsoleMark(bool checked) override;
    void showConsole(bool shown) override;
    void popUpMenu(float x, float y) override;
    bool debugBoxChecked() const override;
    void addDefinition(const std::string& name) override;
    int selectedDefinition() const override;
    std::string definitionText(int index) const override;
    void setSelectedDefinition(int index) override;
    void setDefinitionListEnabled(bool enabled) override;
    void setSyncEnabled(bool enabled) override;
    void setSyncCaption(const std::string& caption) override;
    void clearParameterKeys() override;
    void addParameterKey(const std::string& key) override;
    int selectedParameter() const override;
    void setSelectedParameter(int index) override;
    void setParameterControlsEnabled(bool enabled) override;
    std::string parameterText() const override;
    void setParameterText(const std::string& text) override;
    void setExpansion(const std::string& text) override;
    void setLogColours(const logColourValues& colours) override;
    void showInformation(const std::vector<std::string>& items) override;
    void openConsole() override;
    void letEventsRun() override;
    void hookWindow() override;
    hotKeyState registerHotKey() override;
    void writeToConsole(std::string_view line) override;
    void showWarning(std::string_view message) override;
    bool windowActive() const override;
    void notifyDesktop(const std::string& text) override;

private:
    static LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Takes the place of mainProc once Form_Load has run; acts on the hot key, then passes each
    // message on.
    static LRESULT CALLBACK hookedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void registerClasses();
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT frameMessage(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
    void command(int id, int code);

    void createWindow();
    void createControls();
    void createFrameControls();
    HWND child(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id);
    void createMenu();
    void createToolTips();
    void createFonts();
    void placeAll();
    void place(HWND control, const twipRect& at) const;
    void fitLabel(HWND label, const twipRect& at) const;
    /// Sync in its place, as wide as its caption needs.
    void fitSyncButton() const;
    /// The expansion as it fits before the check box, whole in its tool tip.
    void showExpansion();
    HFONT fittingCaptionFont() const;
    int pixels(int twips) const;
    double twips(int pixels) const;

    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    void cmdSync_Click(syncStart started = syncStart::button);
    void txtLog_Change();
    /// The log's own menu at a point of the screen: Copy (greyed without a
    /// selection) and Select All.
    void popUpLogMenu(int x, int y);
    void appendToLog(std::wstring_view text, COLORREF colour);
    void flushLog();
    /// During a run, the batch is shown only a few times a second.
    void flushLogIfDue();
    void pumpMessages(bool paintOnly);
    /// Keys the window takes before its controls: the menu keys, Escape
    /// during a run and Tab in the log. true when the message was taken.
    bool takeKey(const MSG& message);
    void showMessage(UINT icon, std::string_view message);

    // Sync on change (nativeWindowWatch.cpp).
    void mnuSyncOnChange_Click();
    void startSyncOnChange();
    void stopSyncOnChange();
    void setSyncOnChangeMark(bool checked);
    /// Choosing the entry index ends the watch of another definition, and the log says so.
    void followOnly(int index);
    void syncChanges(const run::syncPlan& plan);
    void timerFired(UINT_PTR id);
    void startQuiet(std::chrono::milliseconds after) override;
    void stopQuiet() override;
    void startRescan(std::chrono::milliseconds every) override;
    void stopRescan() override;

    settings::applicationFolder& appFolder;
    run::recordingSystem recorder;
    settings::applicationFolder recordedFolder;
    run::runDriver syncDriver;
    windowModel handlers;
    windowLayout layout = initialLayout();

    HWND hwnd = nullptr;
    HWND cmbfileProcessingDefinitions = nullptr;
    HWND cmdSync = nullptr;
    HWND chkDebug = nullptr;
    HWND txtLog = nullptr;
    HWND Frame1 = nullptr;
    HWND cmbParameters = nullptr;
    HWND txtParameter = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND lbldefaultParameter = nullptr;
    HWND toolTips = nullptr;
    HMENU mnu = nullptr;
    HMENU mnuDebug = nullptr;
    HFONT windowFont = nullptr;
    HFONT parameterFont = nullptr;
    HFONT captionFont = nullptr; // the definition list's, Sync's and the check box's
    HBRUSH logBrush = nullptr;
    COLORREF logBackground = 0;
    COLORREF logText = 0;
    COLORREF logNotice = 0;
    bool richLog = false;                // a rich edit, not the plain edit control
    COLORREF logEndColour = CLR_INVALID; // what text inserted at the log's end takes
    UINT dpi = 96;
    std::size_t informationCount = 0; // items of the context menu from idInformation on

    WNDPROC previousWindowProc = nullptr;
    std::wstring pendingLog;                                         // appended but not yet shown
    std::vector<std::pair<std::size_t, std::size_t>> pendingNotices; // their ranges in pendingLog
    std::string expansionText = definitionDefaultExpansion;
    ULONGLONG lastEventsRan = 0;
    ULONGLONG lastLogFlush = 0;
    notificationArea balloons; // the desktop's notices, from the notification area
    std::unique_ptr<changeFollower> follower;
    std::unique_ptr<changeFollower> retired; // stopped during its sync, which it still ends
    bool syncOnChangeChecked = false;
    // The mark itself; the tick on the menu item only mirrors it.
    bool consoleChecked = false;
    // Lets Form_Unload do its work once, however often it is called.
    bool unloadDone = false;
};

/// Opens the window on the application folder; returns the exit status.
int runNativeWindow(const std::string& appPath);

} // namespace quorba::window::win32
