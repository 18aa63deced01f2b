// The native window of quorba.exe, under Wine on an X server: a real
// process on a real application folder, its controls found by their
// identifiers and driven by posted messages, as a user's clicks would.
#include "platform/system.h"
#include "platform/win32Text.h"
#include "tests/support/tempFolder.h"
#include "window/win32/nativeWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace quorba::testing {
namespace {

using namespace std::chrono_literals;
namespace w32 = quorba::window::win32;

// Tests the condition before the deadline, so it is tried at least once, then again about every 50
// ms. Conditions may store what they find, as the one in open() does with main. The steady clock
// keeps a change of the system time from stretching or cutting the wait.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A twip is 1/1440 inch, so at 96 dpi one pixel is 15 twips. The layout values expected below are
// multiples of 15 and come back exact at that resolution.
struct twips {
    int left, top, width, height;
    bool operator==(const twips&) const = default;
};

// googletest picks this up through the argument's namespace and prints a readable rectangle in
// failure messages in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const twips& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << ")";
}

// Sends WM_GETTEXT because the controls belong to another process, where GetWindowText would not
// fetch a control's text. A null handle makes both messages return 0 and so yields an empty
// string.
std::string textOf(HWND control) {
    // The extra character is room for the closing NUL, which WM_GETTEXT counts in the buffer size
    // but not in the length it returns.
    std::wstring text(std::size_t(::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(std::size_t(::SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return platform::win32::narrow(text);
}

/// The clipboard's text, or what stands instead: another process sets it.
std::string clipboardText() {
    if (!::OpenClipboard(nullptr))
        return "<the clipboard cannot be opened>";
    std::string text = "<no text on the clipboard>";
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wideText = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = platform::win32::narrow(wideText);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void emptyClipboard() {
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    ::CloseClipboard();
}

/// The pixels of a rectangle of the screen, as drawn, row by row.
struct screenRows {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

/// Only the part on the screen: a maximised window's frame lies past its
/// edges, and under Wine a copy that reaches beyond them gives no pixels at all.
screenRows capture(const RECT& wanted) {
    const RECT whole{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    RECT onScreen{};
    ::IntersectRect(&onScreen, &wanted, &whole);
    screenRows rows;
    rows.width = onScreen.right - onScreen.left;
    rows.height = onScreen.bottom - onScreen.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = rows.width;
    info.bmiHeader.biHeight = -rows.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, rows.width, rows.height, screen, onScreen.left, onScreen.top, SRCCOPY);
    const auto* words = static_cast<const std::uint32_t*>(bits);
    rows.pixels.assign(words, words + std::size_t(rows.width) * std::size_t(rows.height));
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return rows;
}

/// The inked pixels of a control as drawn: those far from its most common
/// colour, the background.
struct inkRows {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
    bool at(int x, int y) const { return ink[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    /// The rectangle around the ink; empty without any.
    RECT box() const {
        RECT r{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y))
                    r = {std::min(r.left, LONG(x)), std::min(r.top, LONG(y)), std::max(r.right, LONG(x + 1)),
                         std::max(r.bottom, LONG(y + 1))};
        return r;
    }
    /// Whether a column of the ink's rectangle is inked from its top to its
    /// bottom, as an empty box's sides are.
    bool hasFullColumn() const {
        const RECT r = box();
        for (int x = r.left; x < r.right; ++x) {
            int inked = 0;
            for (int y = r.top; y < r.bottom; ++y)
                inked += at(x, y) ? 1 : 0;
            if (r.bottom - r.top >= 5 && inked == r.bottom - r.top)
                return true;
        }
        return false;
    }
    /// Whether a row of the ink's rectangle has ink in its left or right third.
    bool inkedLeft(int y) const { return inkedBetween(y, 0, 1); }
    bool inkedRight(int y) const { return inkedBetween(y, 2, 3); }

private:
    bool inkedBetween(int y, int fromThird, int toThird) const {
        const RECT r = box();
        const int w = r.right - r.left;
        for (int x = r.left + w * fromThird / 3; x < r.left + w * toThird / 3; ++x)
            if (at(x, y))
                return true;
        return false;
    }
};

inkRows inkOf(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    const screenRows rows = capture(r);
    std::map<COLORREF, int> counts;
    for (COLORREF c : rows.pixels)
        ++counts[c];
    const COLORREF background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    auto channel = [](COLORREF c, int shift) { return int((c >> shift) & 0xFF); };
    inkRows ink{rows.width, rows.height, {}};
    for (COLORREF c : rows.pixels) {
        int distance = 0;
        for (int shift : {0, 8, 16})
            distance += std::abs(channel(c, shift) - channel(background, shift));
        ink.ink.push_back(distance > 150);
    }
    return ink;
}

/// The pixels of a control as drawn whose colour is red (notice=255 in the
/// settings), or black.
long redInkOf(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    const screenRows rows = capture(r);
    // The capture's pixels are 0x00RRGGBB.
    return long(std::count_if(rows.pixels.begin(), rows.pixels.end(), [](COLORREF c) {
        return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
    }));
}

long blackInkOf(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    const screenRows rows = capture(r);
    return long(std::count_if(rows.pixels.begin(), rows.pixels.end(), [](COLORREF c) {
        return ((c >> 16) & 0xFF) < 60 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
    }));
}

/// Whether a control shows ink within a few seconds: under Wine what a
/// window paints reaches the screen a little later.
bool inkShown(HWND control) {
    return waitUntil(
        [&] {
            const RECT r = inkOf(control).box();
            return r.left < r.right;
        },
        5s);
}

/// Where QUORBA_SHOTS names a folder, the window as drawn goes there as NAME.bmp.
void keepShot(HWND window, const std::string& name) {
    const char* folder = std::getenv("QUORBA_SHOTS");
    if (!folder)
        return;
    RECT r{};
    ::GetWindowRect(window, &r);
    // Drawn once two captures are alike.
    screenRows rows;
    waitUntil([&] {
        screenRows now = capture(r);
        const bool same = now.pixels == rows.pixels;
        rows = std::move(now);
        return same;
    });
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = rows.width;
    header.biHeight = -rows.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = DWORD(file.bfOffBits + rows.pixels.size() * 4);
    if (FILE* out = std::fopen((std::string(folder) + "\\" + name + ".bmp").c_str(), "wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(rows.pixels.data(), 4, rows.pixels.size(), out);
        std::fclose(out);
    }
}

class windowWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        // Both programs are expected beside the test's own executable. They are copied so that the
        // definitions, logs and marker files of a run stay in the temporary folder.
        const std::string built = platform::realSystem().executableFolder();
        for (const char* program : {"quorba.exe", "qtool.exe"})
            ASSERT_TRUE(::CopyFileW(platform::win32::wide(built + "\\" + program).c_str(),
                                    platform::win32::wide(app / program).c_str(), FALSE));
        tree.writeFile("a/x.txt", "x");
        // The end command copies the definition to ended.txt, whose presence later proves that the
        // command ran. The instruction copies a text file of the tree's folder a to a .bak file,
        // so x.txt gives x.bak.
        app.writeFile("web.quorba.ini",
                      "[command]\r\nend=qtool copy " + (app / "web.quorba.ini") + " " + (app / "ended.txt") +
                          "\r\n[parameters]\r\nroot=" + tree.path() + "\r\nbackup=$(root)\\a\r\n[instructions]\r\n" +
                          tree.path() +
                          "\\a { *.txt : none ( $(root)\\$@.bak : ) qtool copy $(root)\\$@ $(root)\\$@.bak ; "
                          "}\r\n");
        // A second definition with no parameters. It lists after web.quorba.ini, which makes it
        // index 1 and leaves web as the first choice.
        app.writeFile("zeta.quorba.ini", "[instructions]\r\n");
    }

    // Runs after a failed assertion too. A null main means that no window came up or that the test
    // already closed it, so nothing is posted to a stale handle.
    void TearDown() override {
        if (started && main)
            ::PostMessageW(main, WM_CLOSE, 0, 0);
        // The process runs from the app folder, so it is given time to leave before the fixture's
        // members are destroyed.
        if (started)
            started->wait(20s);
    }

    void open() {
        platform::processRequest request;
        request.words = {app / "quorba.exe"};
        platform::startResult result = platform::realSystem().start(request);
        ASSERT_TRUE(result.ok()) << result.reason();
        started = std::move(*result);
        ASSERT_TRUE(waitUntil([&] { return (main = findMain()) != nullptr && ::IsWindowVisible(main); }))
            << "no window of quorba.exe came up";
        dpi = ::GetDpiForWindow(main);
        ASSERT_GT(dpi, 0u);
    }

    HWND findMain() const { return findMainOf(DWORD(started->id())); }

    static HWND findMainOf(DWORD process) {
        struct search {
            DWORD process;
            HWND found;
        } wanted{process, nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                ::GetClassNameW(window, name, 64);
                if (owner == s->process && std::wstring_view(name) == w32::mainClassName) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&wanted));
        return wanted.found;
    }

    // GetDlgItem looks at direct children alone, so a control missing from the main window is
    // sought inside the frame. The result is null if neither holds it.
    HWND control(int id) const {
        HWND found = ::GetDlgItem(main, id);
        return found ? found : ::GetDlgItem(::GetDlgItem(main, w32::idFrame), id);
    }

    /// A control's place in its parent's inner area, in twips.
    twips placeOf(int id) const {
        HWND c = control(id);
        RECT r{};
        ::GetWindowRect(c, &r);
        ::MapWindowPoints(nullptr, ::GetParent(c), reinterpret_cast<POINT*>(&r), 2);
        // Rounds to the nearest twip: 49 pixels at 96 dpi are 49 * 1440 / 96 = 735.
        auto t = [&](long pixels) { return int(::MulDiv(int(pixels), 1440, int(dpi))); };
        // The position counts from the parent found by GetParent, so a control inside the frame is
        // measured from the frame's corner, not the window's.
        return {t(r.left), t(r.top), t(r.right - r.left), t(r.bottom - r.top)};
    }

    twips inner() const {
        RECT r{};
        ::GetClientRect(main, &r);
        return {0, 0, ::MulDiv(r.right, 1440, int(dpi)), ::MulDiv(r.bottom, 1440, int(dpi))};
    }

    // Converts the wanted inner size to pixels and grows it by the borders and caption that the
    // window's styles imply. Callers wait for the result, since the other process does the layout.
    void resizeInner(int widthTwips, int heightTwips) const {
        // At 96 dpi, 9000 x 4995 twips become 600 x 333 pixels.
        RECT r{0, 0, ::MulDiv(widthTwips, int(dpi), 1440), ::MulDiv(heightTwips, int(dpi), 1440)};
        ::AdjustWindowRectExForDpi(&r, DWORD(::GetWindowLongPtrW(main, GWL_STYLE)), FALSE,
                                   DWORD(::GetWindowLongPtrW(main, GWL_EXSTYLE)), dpi);
        ::SetWindowPos(main, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }

    /// The control that has the window's keyboard focus, 0 for none.
    int focusedId() const {
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(main, nullptr), &thread) || !thread.hwndFocus)
            return 0;
        return ::GetDlgCtrlID(thread.hwndFocus);
    }

    /// Pop-up menus on screen.
    static int menusShown() {
        int shown = 0;
        ::EnumWindows(
            [](HWND window, LPARAM into) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(window, name, 16);
                if (std::wstring_view(name) == L"#32768" && ::IsWindowVisible(window))
                    ++*reinterpret_cast<int*>(into);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&shown));
        return shown;
    }

    /// Presses a key as the keyboard does: a chord such as "shift+F10" of
    /// the names below, sent as hardware input to the foreground window.
    static void press(const std::string& chord) {
        static const std::pair<std::string_view, WORD> names[] = {
            {"shift", VK_SHIFT},  {"alt", VK_MENU},  {"Tab", VK_TAB}, {"Escape", VK_ESCAPE},
            {"F10", VK_F10},      {"Menu", VK_APPS}, {"d", 'D'},      {"s", 'S'},
            {"0", '0'},           {"1", '1'},        {"2", '2'},      {"3", '3'},
            {"ctrl", VK_CONTROL}, {"a", 'A'},        {"c", 'C'},
        };
        std::vector<WORD> keys;
        for (std::size_t start = 0; start <= chord.size();) {
            const std::size_t end = std::min(chord.find('+', start), chord.size());
            const std::string_view name(chord.data() + start, end - start);
            const auto* found =
                std::find_if(std::begin(names), std::end(names), [&](auto& n) { return n.first == name; });
            ASSERT_NE(found, std::end(names)) << name;
            keys.push_back(found->second);
            start = end + 1;
        }
        std::vector<INPUT> inputs;
        auto input = [](WORD key, DWORD flags) {
            INPUT one{};
            one.type = INPUT_KEYBOARD;
            one.ki.wVk = key;
            one.ki.dwFlags = flags;
            return one;
        };
        for (WORD key : keys)
            inputs.push_back(input(key, 0));
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            inputs.push_back(input(*key, KEYEVENTF_KEYUP));
        ASSERT_EQ(::SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    }

    /// Clicks the right button over the middle of a control, as the mouse does.
    static void rightClick(HWND target) {
        RECT r{};
        ::GetWindowRect(target, &r);
        INPUT click[3] = {};
        for (INPUT& one : click)
            one.type = INPUT_MOUSE;
        click[0].mi.dx = ((r.left + r.right) / 2) * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
        click[0].mi.dy = ((r.top + r.bottom) / 2) * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
        click[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        click[1].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
        click[2].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
        ASSERT_EQ(::SendInput(3, click, sizeof(INPUT)), 3u);
    }

    /// Tab until the control has the focus.
    void tabTo(int id) const {
        for (int presses = 0; presses < 8 && focusedId() != id; ++presses) {
            const int before = focusedId();
            press("Tab");
            waitUntil([&] { return focusedId() != before; }, 3s);
        }
        ASSERT_EQ(focusedId(), id);
    }

    tempFolder app;
    tempFolder tree;
    // Declared after the folders, so it is destroyed before them.
    std::unique_ptr<platform::process> started;
    // Set by open(); tests that see the process end put it back to null for TearDown.
    HWND main = nullptr;
    UINT dpi = 96;
};

TEST_F(windowWin32, ComesUpWithItsControlsInPlaceAndFollowsItsSize) {
    open();
    EXPECT_EQ(textOf(main), "Quorba - 2002.10.5");
    EXPECT_EQ(inner(), (twips{0, 0, 6375, 3735}));
    keepShot(main, "win32-at-creation");
    const LONG_PTR style = ::GetWindowLongPtrW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);

    struct row {
        int id;
        twips at;
    };
    // Drop-down lists: their height is the font's; the place and width are the layout's.
    const row rows[] = {
        {w32::idSync, {3360, 30, 735, 300}},        {w32::idDebug, {4440, 780, 1815, 255}},
        {w32::idLog, {0, 1095, 6375, 2640}},        {w32::idFrame, {0, 90, 6375, 975}},
        {w32::idParameter, {3000, 360, 3255, 300}},
    };
    for (const row& r : rows)
        EXPECT_EQ(placeOf(r.id), r.at) << "control " << r.id;
    for (auto [id, left, top, width] :
         {std::tuple{w32::idDefinitions, 120, 30, 3135}, std::tuple{w32::idParameters, 120, 360, 2535}}) {
        const twips at = placeOf(id);
        EXPECT_EQ((twips{at.left, at.top, at.width, 0}), (twips{left, top, width, 0})) << "list " << id;
    }
    for (auto [id, left, top] : {std::tuple{w32::idLabel1, 2790, 420}, std::tuple{w32::idLabel2, 240, 720},
                                 std::tuple{w32::idDefaultParameter, 600, 720}}) {
        const twips at = placeOf(id);
        EXPECT_EQ((twips{at.left, at.top, 0, 0}), (twips{left, top, 0, 0})) << "label " << id;
    }

    // The Tab key's order; labels and the frame take no focus.
    const int focusOrder[] = {w32::idDefinitions, w32::idDebug,     w32::idSync,
                              w32::idParameters,  w32::idParameter, w32::idLog};
    for (std::size_t i = 0; i < std::size(focusOrder); ++i) {
        HWND next = ::GetNextDlgTabItem(main, control(focusOrder[i]), FALSE);
        EXPECT_EQ(next, control(focusOrder[(i + 1) % std::size(focusOrder)])) << "after control " << focusOrder[i];
    }

    // The definitions in their listing order, the first chosen with its first parameter.
    HWND definitions = control(w32::idDefinitions);
    EXPECT_EQ(::SendMessageW(definitions, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(textOf(definitions), "web.quorba.ini");
    EXPECT_EQ(textOf(control(w32::idParameters)), "$(root)");
    EXPECT_EQ(textOf(control(w32::idParameter)), tree.path());

    resizeInner(9000, 4995);
    ASSERT_TRUE(waitUntil([&] { return placeOf(w32::idLog).width == 9000; }, 5s)) << placeOf(w32::idLog);
    keepShot(main, "win32-wider");
    EXPECT_EQ(placeOf(w32::idLog), (twips{0, 1095, 9000, 4995 - 1095}));
    EXPECT_EQ(placeOf(w32::idFrame), (twips{0, 90, 9000, 975}));
    EXPECT_EQ(placeOf(w32::idDebug), (twips{9000 - 1815 - 120, 780, 1815, 255}));
    EXPECT_EQ(placeOf(w32::idParameter), (twips{3000, 360, 9000 - 3000 - 120, 300}));
    EXPECT_EQ(placeOf(w32::idSync), (twips{3360, 30, 735, 300}));

    // No smaller than 4215 x 1095 twips: the definition list, Sync and the check box stay whole.
    resizeInner(1000, 500);
    ASSERT_TRUE(waitUntil([&] { return inner().width < 9000; }, 5s));
    EXPECT_EQ(inner(), (twips{0, 0, 4215, 1095}));
    keepShot(main, "win32-tiny");
    // Maximised, the controls follow the screen's size and are drawn there.
    ::ShowWindow(main, SW_MAXIMIZE);
    ASSERT_TRUE(waitUntil([&] { return inner().width > 9000 && placeOf(w32::idLog).width == inner().width; }, 5s))
        << inner() << " " << placeOf(w32::idLog);
    EXPECT_EQ(placeOf(w32::idDebug).left, inner().width - 1815 - 120);
    for (int id : {w32::idSync, w32::idDebug})
        EXPECT_TRUE(inkShown(control(id))) << "no ink in control " << id;
    keepShot(main, "win32-maximised");
    ::ShowWindow(main, SW_RESTORE);
    for (int id : {w32::idDefinitions, w32::idSync, w32::idDebug}) {
        auto whole = [&] {
            const twips at = placeOf(id);
            return at.left >= 0 && at.left + at.width <= 4215;
        };
        EXPECT_TRUE(waitUntil(whole, 5s)) << "control " << id << " " << placeOf(id);
    }
}

// The parameter font draws its letters: "=" and "::=" are no empty boxes,
// and a backslash is one, not a yen sign (the ink is measured, not a name).
TEST_F(windowWin32, TheParameterFontDrawsBackslashesNotBoxes) {
    app.writeFile("web.quorba.ini", "[parameters]\r\nroot=\\\r\n");
    open();
    ASSERT_EQ(textOf(control(w32::idDefaultParameter)), "\\");
    for (int id : {w32::idLabel1, w32::idLabel2}) {
        ASSERT_TRUE(inkShown(control(id))) << "no ink in label " << id;
        EXPECT_FALSE(inkOf(control(id)).hasFullColumn()) << "an empty box in label " << id;
    }
    ASSERT_TRUE(inkShown(control(w32::idDefaultParameter))) << "no ink";
    const inkRows backslash = inkOf(control(w32::idDefaultParameter));
    const RECT r = backslash.box();
    // Inked at the left only at its top and at the right only at its bottom;
    // a yen sign has two arms at the top.
    EXPECT_TRUE(backslash.inkedLeft(r.top) && !backslash.inkedRight(r.top));
    EXPECT_TRUE(backslash.inkedRight(r.bottom - 1) && !backslash.inkedLeft(r.bottom - 1));
}

// The check box's caption is measured, so its ink ends inside the box; a
// frame that grows is drawn anew, so its old right edge is gone.
TEST_F(windowWin32, TheCheckBoxIsWholeAndTheFrameRedrawsItsEdge) {
    open();
    ASSERT_TRUE(inkShown(control(w32::idDebug)));
    const inkRows box = inkOf(control(w32::idDebug));
    EXPECT_LT(box.box().right, box.width - 1) << "the caption runs to the box's edge";

    RECT frame{};
    ::GetClientRect(control(w32::idFrame), &frame);
    const int oldEdge = frame.right - 1;
    resizeInner(9000, 4995);
    ASSERT_TRUE(waitUntil([&] { return placeOf(w32::idFrame).width == 9000; }, 5s));
    // Above the controls inside it: once its new right edge is drawn, the
    // frame's surface is empty where its edge was.
    auto inkedColumns = [&](int from, int to) {
        const inkRows grown = inkOf(control(w32::idFrame));
        int inked = 0;
        for (int x = std::max(from, 0); x <= std::min(to, grown.width - 1); ++x)
            for (int y = 4; y < 12; ++y)
                inked += grown.at(x, y) ? 1 : 0;
        return inked;
    };
    RECT grown{};
    ::GetClientRect(control(w32::idFrame), &grown);
    ASSERT_TRUE(waitUntil([&] { return inkedColumns(grown.right - 3, grown.right - 1) > 0; }, 5s))
        << "the frame's new edge is not drawn";
    EXPECT_TRUE(waitUntil([&] { return inkedColumns(oldEdge - 2, oldEdge) == 0; }, 5s))
        << "ink of the old edge at " << oldEdge << ": " << inkedColumns(oldEdge - 2, oldEdge) << " pixels";
}

// A long expansion is elided in the middle and ends before the check box.
TEST_F(windowWin32, TheExpansionStopsBeforeTheCheckBox) {
    const std::string longRoot = tree.path() + "\\a-site-with-a-long-name\\htdocs\\and\\deeper\\still";
    app.writeFile("web.quorba.ini", "[parameters]\r\nroot=" + longRoot + "\r\n");
    open();
    const std::string shown = textOf(control(w32::idDefaultParameter));
    EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos) << shown; // the ellipsis
    EXPECT_EQ(shown.substr(0, 3), longRoot.substr(0, 3));
    EXPECT_EQ(shown.substr(shown.size() - 5), "still");
    const twips expansion = placeOf(w32::idDefaultParameter);
    EXPECT_LT(expansion.left + expansion.width, placeOf(w32::idDebug).left) << expansion;
}

TEST_F(windowWin32, PostedClicksSetTheLevelSyncAndCloseWithTheEndCommand) {
    open();
    // The level items of the context menu and the check box.
    ::PostMessageW(main, WM_COMMAND, w32::idLevel0 + 3, 0);
    // Each title is awaited before the next message is posted, so every step starts from a known
    // level. From level 3 the first click on the check box gives plain "no execute" and the second
    // clears the level.
    ASSERT_TRUE(waitUntil([&] { return textOf(main) == "Quorba - 2002.10.5 [Debug : no execute with details]"; }));
    ::PostMessageW(control(w32::idDebug), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return textOf(main) == "Quorba - 2002.10.5 [Debug : no execute]"; }));
    ::PostMessageW(control(w32::idDebug), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return textOf(main) == "Quorba - 2002.10.5"; }));

    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(control(w32::idLog));
    const std::string report = app.readFile("processing.quorba.log");
    // The fields are separated by tabs, with an empty one between the tool and the file name.
    EXPECT_NE(report.find("  none \tqtool\t\tx.txt\r\n"), std::string::npos) << report;
    // The summary line is as long as the log is wide at creation: 64 underscores.
    EXPECT_NE(report.find("\r\n" + std::string(64, '_') + "\r\nprocessing:1files\r\n"), std::string::npos) << report;
    EXPECT_EQ(tree.readFile("a/x.bak"), "x"); // "$@." is the name up to its first dot
    // The report is written just before the run ends.
    EXPECT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }, 5s));
    EXPECT_NE(textOf(control(w32::idLog)).find("processing:1files"), std::string::npos);

    ::PostMessageW(main, WM_CLOSE, 0, 0);
    // Waiting for the process, not just the window, makes the exit status available.
    ASSERT_EQ(started->wait(20s), platform::waitOutcome::ended);
    EXPECT_EQ(started->exitStatus(), 0);
    main = nullptr;
    // The run began the definition, so closing left it with its end command.
    EXPECT_TRUE(waitUntil([&] { return app.exists("ended.txt"); }));
}

// quorba.exe carries its icon, a version block and a manifest.
TEST_F(windowWin32, TheProgramCarriesItsResources) {
    const std::wstring program = platform::win32::wide(app / "quorba.exe");
    // Loaded as data, the program's resources can be read without running any of its code, so this
    // test never calls open().
    HMODULE image =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    // Identifier 1 is where Windows looks for the manifest of an executable.
    HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(image, manifest)));
    // A resource has no closing NUL, so its length must come from SizeofResource. The copy also
    // stays valid after FreeLibrary.
    const std::string manifestText(text, ::SizeofResource(image, manifest));
    EXPECT_NE(manifestText.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifestText.find("PerMonitorV2"), std::string::npos);
    HRSRC version = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(version, nullptr);
    const char* block = static_cast<const char*>(::LockResource(::LoadResource(image, version)));
    // The fixed part holds the signature 0xFEEF04BD.
    const std::string versionBytes(block, ::SizeofResource(image, version));
    // The signature is stored low byte first, so 0xFEEF04BD appears as BD 04 EF FE.
    EXPECT_NE(versionBytes.find("\xBD\x04\xEF\xFE"), std::string::npos);
    ::FreeLibrary(image);
}

// The failure handler's box is modal and titled "Quorba"; once it is
// dismissed the run ends through its stopping state.
TEST_F(windowWin32, AFailureShowsItsBoxAndTheRunStops) {
    // Held without sharing, the capture file can be neither replaced nor made.
    HANDLE held = ::CreateFileW(platform::win32::wide(app / "quorba.log").c_str(), GENERIC_READ, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Releases the file on every way out of the test, a failed assertion included.
    struct closer {
        HANDLE h;
        ~closer() { ::CloseHandle(h); }
    } closeLater{held};
    open();
    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // #32770 is the system's class for dialog boxes. The title must match in full, so the main
        // window's longer title does not fit.
        box = ::FindWindowW(L"#32770", L"Quorba");
        return box && ::IsWindowVisible(box);
    })) << textOf(control(w32::idLog))
        << "|" << app.readFile("processing.quorba.log");
    // Gathers the text of the box's child controls, one per line, so the check need not know which
    // of them holds the message.
    std::string text;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM into) -> BOOL {
            *reinterpret_cast<std::string*>(into) += textOf(child) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    EXPECT_NE(text.find("quorba.log"), std::string::npos) << text;
    EXPECT_FALSE(app.exists("processing.quorba.log")); // the run waits for the box
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The caption returns to "Sync" when the run is over, and the report can then be read.
    ASSERT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }));
    EXPECT_NE(app.readFile("processing.quorba.log").find("failure:1files"), std::string::npos)
        << app.readFile("processing.quorba.log");
}

// Closing during a run asks it to stop; the window closes once the run has
// written its report, and the end command runs.
TEST_F(windowWin32, ClosingDuringARunStopsItFirst) {
    for (const char* name : {"a/y.txt", "a/z.txt"})
        tree.writeFile(name, "x");
    app.writeFile("web.quorba.ini", "[command]\r\nend=qtool copy " + (app / "web.quorba.ini") + " " +
                                        (app / "ended.txt") + "\r\n[instructions]\r\n" + tree.path() +
                                        "\\a { *.txt : none ( " + tree.path() +
                                        "\\none\\$@ : ) qtool sleep 1500 ; }\r\n");
    open();
    RECT syncAtStart{};
    ::GetWindowRect(control(w32::idSync), &syncAtStart);
    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return app.exists("quorba.log"); })); // the first command runs
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    // At once, during the command's wait: the window says it is stopping.
    HWND sync = control(w32::idSync);
    ASSERT_TRUE(waitUntil([&] { return textOf(sync) == "Stopping\xE2\x80\xA6"; }, 5s)) << textOf(sync);
    EXPECT_FALSE(::IsWindowEnabled(sync));
    // Whole: Sync's place is too narrow for that caption, so the button grows.
    RECT syncStopping{};
    ::GetWindowRect(sync, &syncStopping);
    EXPECT_GT(syncStopping.right - syncStopping.left, syncAtStart.right - syncAtStart.left);
    EXPECT_EQ(textOf(main), "Quorba - 2002.10.5 - stopping");
    ASSERT_EQ(started->wait(20s), platform::waitOutcome::ended);
    main = nullptr;
    EXPECT_EQ(started->exitStatus(), 0);
    const std::string report = app.readFile("processing.quorba.log");
    EXPECT_NE(report.find("processing:1files"), std::string::npos) << report;
    EXPECT_TRUE(waitUntil([&] { return app.exists("ended.txt"); }));
}

TEST_F(windowWin32, TheListsChooseTheDefinitionAndTheParameter) {
    open();
    resizeInner(9000, 4995); // room for the expansion of the temporary folder's long name
    ASSERT_TRUE(waitUntil([&] { return placeOf(w32::idLog).width == 9000; }, 5s));
    HWND definitions = control(w32::idDefinitions);
    HWND parameters = control(w32::idParameters);
    HWND value = control(w32::idParameter);
    HWND expansion = control(w32::idDefaultParameter);
    auto choose = [&](HWND list, int id, int index) {
        ::SendMessageW(list, CB_SETCURSEL, WPARAM(index), 0);
        ::SendMessageW(::GetParent(list), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    };
    // An edit of the first value is taken over when the second is chosen, and shown again.
    ::SendMessageW(value, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\edited"));
    choose(parameters, w32::idParameters, 1);
    EXPECT_EQ(textOf(value), "$(root)\\a");
    EXPECT_EQ(textOf(expansion), "C:\\edited\\a");
    choose(parameters, w32::idParameters, 0);
    EXPECT_EQ(textOf(value), "C:\\edited");

    // A definition without parameters: the five controls greyed, the texts kept.
    choose(definitions, w32::idDefinitions, 1);
    EXPECT_EQ(::SendMessageW(parameters, CB_GETCOUNT, 0, 0), 0);
    for (int id : {w32::idParameters, w32::idParameter, w32::idDefaultParameter, w32::idLabel1, w32::idLabel2})
        EXPECT_FALSE(::IsWindowEnabled(control(id))) << "control " << id;
    EXPECT_EQ(textOf(value), "C:\\edited");
    // Back to the first: read afresh from its file, the edit gone.
    choose(definitions, w32::idDefinitions, 0);
    EXPECT_TRUE(::IsWindowEnabled(value));
    EXPECT_EQ(textOf(value), tree.path());
    EXPECT_EQ(textOf(expansion), tree.path());
}

// "jobs" of section "run" of quorba.ini: the commands of a run go side by
// side. (The menu item's text comes from the model the Qt window shares and
// is tested there: under Wine another process cannot read a menu.)
TEST_F(windowWin32, JobsFromTheSettingsRunSideBySide) {
    app.writeFile("quorba.ini", "[run]\r\njobs=3\r\n");
    for (const char* name : {"a/y.txt", "a/z.txt"})
        tree.writeFile(name, "x");
    app.writeFile("web.quorba.ini", "[instructions]\r\n" + tree.path() + "\\a { *.txt : none ( " + tree.path() +
                                        "\\none\\$@ : ) qtool sleep 2000 ; }\r\n");
    open();
    HWND log = control(w32::idLog);
    const auto begun = std::chrono::steady_clock::now();
    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(log);
    const auto took = std::chrono::steady_clock::now() - begun;
    const std::string report = app.readFile("processing.quorba.log");
    EXPECT_NE(report.find("processing:3files\r\n"), std::string::npos) << report;
    // Three pauses of 2 s one after another would take 6 s.
    EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A settings file that cannot be read (here a folder by its name) leaves the
// defaults and is told in the log; the definitions still load.
TEST_F(windowWin32, ASettingsFileThatCannotBeReadIsTold) {
    app.makeFolder("quorba.ini");
    open();
    HWND log = control(w32::idLog);
    const std::string told = "cannot read " + app.path() + "\\quorba.ini: ";
    ASSERT_TRUE(waitUntil([&] { return textOf(log).rfind(told, 0) == 0; })) << textOf(log);
    EXPECT_TRUE(::IsWindowEnabled(control(w32::idSync)));
}

// Only a right button released over the frame's own surface opens the menu.
TEST_F(windowWin32, TheRightButtonOverTheFrameOpensTheContextMenu) {
    open();
    auto menuShown = [&] {
        return ::FindWindowW(L"#32768", nullptr) != nullptr && ::IsWindowVisible(::FindWindowW(L"#32768", nullptr));
    };
    HWND frame = control(w32::idFrame);
    const LPARAM onFrame = MAKELPARAM(4, 50); // below the labels, left of the value box
    // Each release is followed by a level's click, handled after it (also
    // inside a menu's own loop): once the caption shows the level, the
    // release was taken, and no menu may be open.
    const char* captions[] = {"Quorba - 2002.10.5 with details", "Quorba - 2002.10.5"};
    int level = 1;
    for (auto [target, message] : {std::pair{frame, UINT(WM_LBUTTONUP)}, std::pair{frame, UINT(WM_MBUTTONUP)},
                                   std::pair{control(w32::idLabel2), UINT(WM_RBUTTONUP)}}) {
        ::PostMessageW(target, message, 0, onFrame);
        ::PostMessageW(main, WM_COMMAND, WPARAM(w32::idLevel0 + level), 0);
        ASSERT_TRUE(waitUntil([&] { return textOf(main) == captions[1 - level]; }, 5s)) << textOf(main);
        EXPECT_FALSE(menuShown()) << "message " << message;
        level = 1 - level;
    }
    ::PostMessageW(frame, WM_RBUTTONUP, MK_RBUTTON, onFrame);
    ASSERT_TRUE(waitUntil(menuShown, 5s));
    ::PostMessageW(main, WM_CANCELMODE, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return !menuShown(); }, 5s));
}

// Keys as the keyboard sends them (xdotool's reach only the hot key under
// Wine's desktop): Tab goes on from the log in the focus order, and Shift+F10 or
// the Menu key opens the window's menu from the log and the value box (whose
// own edit menus give way), so every level is reached without a mouse.
TEST_F(windowWin32, TheKeyboardReachesEveryLevelAndTabLeavesTheLog) {
    open();
    tabTo(w32::idLog);
    press("Tab");
    ASSERT_TRUE(waitUntil([&] { return focusedId() == w32::idDefinitions; }, 5s)) << focusedId();
    press("shift+Tab");
    ASSERT_TRUE(waitUntil([&] { return focusedId() == w32::idLog; }, 5s)) << focusedId();

    struct row {
        const char* menuKey;
        const char* level;
        const char* caption;
        const char* then; // the key that moves the focus on for the next row
    };
    const row rows[] = {
        {"shift+F10", "1", "Quorba - 2002.10.5 with details", nullptr},
        {"Menu", "3", "Quorba - 2002.10.5 [Debug : no execute with details]", "shift+Tab"},
        {"Menu", "0", "Quorba - 2002.10.5", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.menuKey) + " for level " + r.level + " from control " + std::to_string(focusedId()));
        press(r.menuKey);
        ASSERT_TRUE(waitUntil([] { return menusShown() == 1; }, 5s));
        press("d"); // &debugLevel
        ASSERT_TRUE(waitUntil([] { return menusShown() == 2; }, 5s));
        press(r.level);
        ASSERT_TRUE(waitUntil([&] { return textOf(main) == r.caption; }, 5s)) << textOf(main);
        EXPECT_TRUE(waitUntil([] { return menusShown() == 0; }, 5s));
        if (r.then) {
            press(r.then);
            ASSERT_TRUE(waitUntil([&] { return focusedId() == w32::idParameter; }, 5s)) << focusedId();
        }
    }
}

// The log's text is the user's to copy: Ctrl+A and Ctrl+C, or the right
// button's menu (Copy, Select All), put it on the clipboard with its CR LF
// line breaks, the selection only when there is one.
TEST_F(windowWin32, TheLogIsCopiedByTheKeysAndByItsMenu) {
    for (const char* name : {"a/y.txt", "a/z.txt"})
        tree.writeFile(name, "x");
    open();
    HWND log = control(w32::idLog);
    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(log);
    ASSERT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }, 5s));
    // The log at the end of a run is its report but for the report's last line break.
    std::string whole = app.readFile("processing.quorba.log");
    ASSERT_NE(whole.find("\tz.txt\r\n"), std::string::npos) << whole;
    ASSERT_EQ(whole.substr(whole.size() - 2), "\r\n");
    whole.resize(whole.size() - 2);
    tabTo(w32::idLog);

    struct row {
        const char* name;
        std::function<void()> choose; // leaves the selection to copy, or copies it
        std::function<void()> copy;
        std::string copied;
    };
    auto menuItem = [&](const char* key) {
        return [this, log, key] {
            rightClick(log);
            ASSERT_TRUE(waitUntil([] { return menusShown() == 1; }, 5s));
            press(key);
            ASSERT_TRUE(waitUntil([] { return menusShown() == 0; }, 5s));
        };
    };
    auto keys = [](const char* chord) { return [chord] { press(chord); }; };
    auto select = [log](int from, int to) { return [=] { ::SendMessageW(log, EM_SETSEL, WPARAM(from), LPARAM(to)); }; };
    const row rows[] = {
        {"Ctrl+A, Ctrl+C", keys("ctrl+a"), keys("ctrl+c"), whole},
        {"a selection, Ctrl+C", select(2, 6), keys("ctrl+c"), whole.substr(2, 4)},
        {"Select All, Copy from the menu", menuItem("a"), menuItem("c"), whole},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        emptyClipboard();
        ::SendMessageW(log, EM_SETSEL, 0, 0);
        r.choose();
        r.copy();
        EXPECT_TRUE(waitUntil([&] { return clipboardText() == r.copied; }, 5s)) << clipboardText();
    }
}

// Escape during a run is the Cancel: the walk ends after the file under way.
TEST_F(windowWin32, EscapeDuringARunCancelsIt) {
    for (const char* name : {"a/y.txt", "a/z.txt"})
        tree.writeFile(name, "x");
    app.writeFile("web.quorba.ini", "[instructions]\r\n" + tree.path() + "\\a { *.txt : none ( " + tree.path() +
                                        "\\none\\$@ : ) qtool sleep 1500 ; }\r\n");
    open();
    press("alt+s");
    ASSERT_TRUE(waitUntil([&] { return app.exists("quorba.log"); })); // the first command runs
    press("Escape");
    ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(control(w32::idLog));
    const std::string report = app.readFile("processing.quorba.log");
    EXPECT_NE(report.find("processing:1files"), std::string::npos) << report;
    // The log says the run was cancelled, and of how many files (the rest
    // of the walk was counted); the report does not.
    HWND log = control(w32::idLog);
    EXPECT_TRUE(
        waitUntil([&] { return textOf(log).find("cancelled after 1 of 3 files\r\n") != std::string::npos; }, 5s))
        << textOf(log);
    EXPECT_EQ(report.find("cancelled"), std::string::npos);
}

// Sync on change from the context menu: a first sync at once, a changed
// source built again, the caption says so; turned off, or ended by choosing
// another definition (which the log tells), the caption is the level's again.
TEST_F(windowWin32, SyncOnChangeFollowsTheChosenDefinitionUntilItEnds) {
    const std::string src = tree.path() + "\\src";
    const std::string out = tree.path() + "\\out";
    tree.writeFile("src/x.txt", "one");
    tree.writeFile("src/sub/y.txt", "one");
    tree.makeFolder("out/sub");
    app.writeFile("web.quorba.ini", "[instructions]\r\n" + src + "\\\\* { *.txt : old none ( " + out + "\\$@ : " +
                                        src + "\\$@ ) qtool copy " + src + "\\$@ " + out + "\\$@ ; }\r\n");
    open();
    HWND log = control(w32::idLog);
    auto syncOnChange = [&] { ::PostMessageW(main, WM_COMMAND, w32::idSyncOnChange, 0); };
    syncOnChange();
    ASSERT_TRUE(waitUntil([&] { return textOf(main) == "Quorba - 2002.10.5 - watching"; })) << textOf(main);
    ASSERT_TRUE(waitUntil([&] { return tree.exists("out/sub/y.txt") && tree.exists("out/x.txt"); })) << textOf(log);

    tree.writeFile("src/sub/y.txt", "two"); // newer than its target, which was written before
    ASSERT_TRUE(waitUntil([&] { return tree.readFile("out/sub/y.txt") == "two"; })) << textOf(log);
    EXPECT_TRUE(waitUntil([&] { return textOf(log).find("\ty.txt") != std::string::npos; }, 5s)) << textOf(log);
    EXPECT_EQ(tree.readFile("out/x.txt"), "one");

    syncOnChange();
    ASSERT_TRUE(waitUntil([&] { return textOf(main) == "Quorba - 2002.10.5"; })) << textOf(main);

    syncOnChange();
    ASSERT_TRUE(waitUntil([&] { return textOf(main) == "Quorba - 2002.10.5 - watching"; })) << textOf(main);
    HWND definitions = control(w32::idDefinitions);
    ::SendMessageW(definitions, CB_SETCURSEL, 1, 0);
    ::SendMessageW(main, WM_COMMAND, MAKEWPARAM(w32::idDefinitions, CBN_SELCHANGE), reinterpret_cast<LPARAM>(definitions));
    EXPECT_EQ(textOf(main), "Quorba - 2002.10.5");
    EXPECT_NE(textOf(log).find("Sync on change ended: web.quorba.ini is no longer the chosen definition"),
              std::string::npos)
        << textOf(log);
}

// A sync on change that selects nothing shows the earlier log again: its
// notices (here why the file was selected) are drawn as notices again.
TEST_F(windowWin32, ALogPutBackByASyncOnChangeKeepsItsNoticesColoured) {
    const std::string src = tree.path() + "\\src";
    tree.writeFile("src/x.txt", "one");
    tree.makeFolder("out/src");
    app.writeFile("quorba.ini", "[color]\r\nbk=16777215\r\nfr=0\r\nnotice=255\r\n[run]\r\nexplain=1\r\n");
    const std::string out = tree.path() + "\\out\\$@";
    app.writeFile("web.quorba.ini", "[instructions]\r\n" + src + " { *.txt : none ( " + out + " : ) qtool copy " +
                                        tree.path() + "\\$@ " + out + " ; }\r\n");
    open();
    HWND log = control(w32::idLog);
    ::PostMessageW(main, WM_COMMAND, w32::idSyncOnChange, 0);
    ASSERT_TRUE(waitUntil([&] { return tree.exists("out/src/x.txt"); })) << textOf(log);
    ASSERT_TRUE(waitUntil([&] { return textOf(log).find("processing:1files") != std::string::npos; })) << textOf(log);
    EXPECT_TRUE(waitUntil([&] { return redInkOf(log) > 20; }, 5s)) << "no red ink after the first sync";

    tree.writeFile("src/notes.dat", "x"); // a change that makes nothing stale
    ASSERT_TRUE(waitUntil([&] {
        return app.readFile("processing.quorba.log").find("processing:0files") != std::string::npos;
    })) << textOf(log);
    ASSERT_TRUE(waitUntil([&] { return textOf(log).find("processing:1files") != std::string::npos; })) << textOf(log);
    EXPECT_NE(textOf(log).find("explain: src\\x.txt"), std::string::npos) << textOf(log);
    EXPECT_TRUE(waitUntil([&] { return redInkOf(log) > 20; }, 5s)) << "the notice came back uncoloured";
}

// The problems a run of the chosen definition meets (a broken instruction,
// a folder that does not exist) are told in the log when it is chosen and
// once more after each Sync; the report stays the run's own.
TEST_F(windowWin32, ProblemsAreToldAtTheChoiceAndAfterEachSyncNeverInTheReport) {
    app.writeFile("web.quorba.ini", "[instructions]\r\n" + tree.path() + "\\a { *.txt : none ( x : qtool exit 0 ; }\r\n");
    app.writeFile("zeta.quorba.ini", "[instructions]\r\n" + tree.path() +
                                         "\\no-such-folder { *.txt : none ( x : ) qtool exit 0 ; }\r\n");
    struct row {
        int index;
        std::string told; // where, then (after the column) what
        std::string what;
    };
    const row rows[] = {{0, "web.quorba.ini:2:", ": error: expression without \")\""},
                        {1, "zeta.quorba.ini:2:", ": warning: folder"}};
    open();
    HWND log = control(w32::idLog);
    HWND definitions = control(w32::idDefinitions);
    auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.told);
        if (r.index > 0) {
            ::SendMessageW(definitions, CB_SETCURSEL, WPARAM(r.index), 0);
            ::SendMessageW(main, WM_COMMAND, MAKEWPARAM(w32::idDefinitions, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(definitions));
        }
        ASSERT_TRUE(waitUntil([&] { return count(textOf(log), r.told) == 1; }, 5s)) << textOf(log);
        ::DeleteFileW(platform::win32::wide(app / "processing.quorba.log").c_str());
        ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
        ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(log);
        ASSERT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }, 5s));
        const std::string after = textOf(log);
        EXPECT_EQ(count(after, r.told), 1u) << after;
        EXPECT_NE(after.find(r.what, after.find(r.told)), std::string::npos) << after;
        EXPECT_GT(after.find(r.told), after.find("processing:")) << after; // after the run's summary
        const std::string report = app.readFile("processing.quorba.log");
        EXPECT_EQ(report.find(r.told), std::string::npos) << report;
    }
}

// A notice (here a problem told at loading) is drawn in the notice colour of
// the settings, the rest of the log in its text colour.
TEST_F(windowWin32, NoticesAreDrawnInTheirOwnColour) {
    app.writeFile("quorba.ini", "[color]\r\nbk=16777215\r\nfr=0\r\nnotice=255\r\n");
    app.writeFile("web.quorba.ini",
                  "[instructions]\r\n" + tree.path() + "\\a { *.txt : none ( x : qtool exit 0 ; }\r\n");
    open();
    HWND log = control(w32::idLog);
    ASSERT_TRUE(waitUntil([&] { return textOf(log).find("web.quorba.ini:2:") != std::string::npos; }, 5s))
        << textOf(log);
    EXPECT_TRUE(waitUntil([&] { return redInkOf(log) > 20; }, 5s)) << "no red ink in the log";
    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(log);
    ASSERT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }, 5s));
    // The summary line is plain text: black ink beside the red.
    EXPECT_TRUE(waitUntil([&] { return blackInkOf(log) > 20; }, 5s)) << "no black ink in the log";
    EXPECT_GT(redInkOf(log), 20);
}

// A second quorba.exe cannot have Alt+S: its log says so once, naming
// Sync, and Alt+S pressed in it runs its own definition, never the first's.
TEST_F(windowWin32, ASecondQuorbaToldOfTheHotKeyRunsItselfByIt) {
    open();
    tempFolder second;
    ASSERT_TRUE(::CopyFileW(platform::win32::wide(app / "quorba.exe").c_str(),
                            platform::win32::wide(second / "quorba.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(platform::win32::wide(app / "qtool.exe").c_str(),
                            platform::win32::wide(second / "qtool.exe").c_str(), FALSE));
    second.writeFile("own.quorba.ini", "[instructions]\r\n" + tree.path() + "\\a { *.txt : none ( " + tree.path() +
                                           "\\none\\$@ : ) qtool exit 0 ; }\r\n");
    platform::processRequest request;
    request.words = {second / "quorba.exe"};
    platform::startResult result = platform::realSystem().start(request);
    ASSERT_TRUE(result.ok()) << result.reason();
    struct closer {
        platform::process& process;
        HWND window = nullptr;
        ~closer() {
            if (window)
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            process.wait(20s);
        }
    } closeLater{**result};
    HWND other = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (other = findMainOf(DWORD((*result)->id()))) && ::IsWindowVisible(other); }));
    closeLater.window = other;
    HWND otherLog = ::GetDlgItem(other, w32::idLog);
    const std::string told = "Alt+S is held by another program or another Quorba: Sync starts a run here";
    ASSERT_TRUE(waitUntil([&] { return textOf(otherLog).find(told) != std::string::npos; }, 5s)) << textOf(otherLog);
    EXPECT_EQ(textOf(otherLog).find(told), textOf(otherLog).rfind(told));
    EXPECT_EQ(textOf(control(w32::idLog)).find(told), std::string::npos);

    ASSERT_TRUE(waitUntil([&] { return ::GetForegroundWindow() == other; }, 5s));
    press("alt+s");
    ASSERT_TRUE(waitUntil([&] { return second.exists("processing.quorba.log"); })) << textOf(otherLog);
    // The first, holding the key, passed the press on rather than running.
    EXPECT_FALSE(app.exists("processing.quorba.log"));
}

// A sync that Alt+S started while another window is in front ends with a
// balloon from the notification area saying what it did (seen through the
// text our icon's window keeps: another process cannot read a balloon), and
// none with notify=0; the icon does not outlive the window.
TEST_F(windowWin32, AHotKeySyncElsewhereEndsWithABalloonUnlessNotifyIsOff) {
    // The test's own window in front, so that Quorba's is not active.
    HWND front = ::CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(front, nullptr);
    struct destroyer {
        HWND h;
        ~destroyer() { ::DestroyWindow(h); }
    } destroyLater{front};
    auto noticeWindow = [&]() -> HWND {
        for (HWND at = nullptr; (at = ::FindWindowExW(nullptr, at, w32::noticeClassName, nullptr));) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(at, &owner);
            if (owner == DWORD(started->id()))
                return at;
        }
        return nullptr;
    };
    auto trayShown = [] { return ::IsWindowVisible(::FindWindowW(L"Shell_TrayWnd", nullptr)) != FALSE; };
    struct row {
        const char* settings;
        const char* balloon; // null: none
    };
    const row rows[] = {{"", "Quorba: web \xE2\x80\x93 1 file, 0 failures"}, {"[window]\r\nnotify=0\r\n", nullptr}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.settings);
        app.writeFile("quorba.ini", r.settings);
        ::DeleteFileW(platform::win32::wide(app / "processing.quorba.log").c_str());
        open();
        // Quorba puts itself in front before it takes messages; ours goes in
        // front once a message of ours was answered.
        ::SendMessageW(main, WM_NULL, 0, 0);
        ::SetForegroundWindow(front);
        ASSERT_TRUE(waitUntil([&] { return ::GetForegroundWindow() == front; }, 5s));
        press("alt+s");
        ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); })) << textOf(control(w32::idLog));
        if (r.balloon) {
            ASSERT_TRUE(waitUntil([&] { return noticeWindow() && textOf(noticeWindow()) == r.balloon; }, 5s))
                << (noticeWindow() ? textOf(noticeWindow()) : "no icon") << "; in front: " << ::GetForegroundWindow()
                << " (Quorba " << main << ")";
        } else {
            ASSERT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }, 5s));
            // Answered once the hot key's handler, which decides the balloon, has returned.
            ::SendMessageW(main, WM_NULL, 0, 0);
            EXPECT_EQ(noticeWindow(), nullptr);
        }
        // Wine's desktop shows its notification area while it holds an icon.
        EXPECT_EQ(trayShown(), r.balloon != nullptr);
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        ASSERT_EQ(started->wait(20s), platform::waitOutcome::ended);
        main = nullptr;
        // (Wine also drops an icon whose window is gone, so this cannot tell
        // the removal at unloading from the end of the process.)
        EXPECT_TRUE(waitUntil([&] { return !trayShown(); }, 5s)) << "the icon outlived the window";
    }
}

// A log of megabytes (commands that fail with many lines of output, as seq
// writes them) is taken whole and in seconds: a rich edit given each piece
// at once took 16 s for 2 MB, 166 s for 14 MB. QUORBA_LOG_MB=32 makes it the
// benchmark of a 32 MB log (no bound then; the figure is printed).
TEST_F(windowWin32, AMegabyteLogIsTakenWholeInSeconds) {
    const char* asked = std::getenv("QUORBA_LOG_MB");
    const int megabytes = asked ? std::max(1, std::atoi(asked)) : 2;
    const int commands = std::max(2, megabytes);
    // A line of output, "1000000" and CR LF, is 15 characters in the log: six blanks go before it.
    const long long outputBytes = (long long)megabytes * (1 << 20) / commands * 9 / 15;
    for (int i = 0; i < commands; ++i)
        tree.writeFile("big/f" + std::to_string(1000 + i) + ".txt", "x");
    app.writeFile("web.quorba.ini", "[instructions]\r\n" + tree.path() + "\\big { *.txt : none ( " + tree.path() +
                                        "\\none\\$@ : ) qtool lines " + std::to_string(outputBytes) + " ; }\r\n");
    open();
    HWND log = control(w32::idLog);
    const auto begun = std::chrono::steady_clock::now();
    ::PostMessageW(control(w32::idSync), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return app.exists("processing.quorba.log"); }, 600s));
    ASSERT_TRUE(waitUntil([&] { return textOf(control(w32::idSync)) == "Sync"; }, 600s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    const std::string shown = textOf(log);
    std::printf("a log of %zu characters from %d commands: %lld ms\n", shown.size(), commands, (long long)took.count());
    std::string report = app.readFile("processing.quorba.log");
    ASSERT_GT(report.size(), std::size_t(megabytes) << 20);
    report.resize(report.size() - 2); // its last line break
    EXPECT_TRUE(shown == report) << "the log is not the report: " << shown.size() << " characters against "
                                 << report.size();
    if (!asked) {
        EXPECT_LT(took, 10s);
    }
}

} // namespace
} // namespace quorba::testing
