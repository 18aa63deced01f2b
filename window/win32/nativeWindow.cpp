#include "window/win32/nativeWindow.h"

#include "platform/system.h"
#include "platform/win32Text.h"

#include <commctrl.h>
#include <richedit.h>

#include <cstdlib>
#include <string_view>

namespace quorba::window::win32 {

using platform::win32::wide;

namespace {

constexpr int parameterFontPoints = 9;
// WS_CLIPSIBLINGS keeps overlapping siblings from painting over each other, which matters for the
// controls lying over Frame1.
constexpr DWORD childStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
// A drop-down list is given its open list's height too; the closed box
// keeps the height its font gives.
constexpr int dropDownTwips = 3000;

// The dialog font at 8 points, as the window's default: its underscore is
// 6 pixels wide at 96 dots per inch, so the summary line of the log at its
// width at creation has 64 underscores, as a run from the command line.
HFONT windowDefaultFont(UINT dpi, int pixels = 0) {
    LOGFONTW wanted{};
    wanted.lfHeight = pixels > 0 ? -pixels : -::MulDiv(8, int(dpi), 72);
    wanted.lfWeight = FW_NORMAL;
    wanted.lfCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(wanted.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
    HFONT font = ::CreateFontIndirectW(&wanted);
    return font ? font : HFONT(::GetStockObject(DEFAULT_GUI_FONT));
}

bool fontExists(const wchar_t* face) {
    LOGFONTW probe{};
    probe.lfCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(probe.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        dc, &probe,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM into) -> int {
            *reinterpret_cast<bool*>(into) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

// A Japanese font found by the name asked for is what the user has chosen;
// any other stand-in is a western fixed-pitch one, since a Japanese stand-in
// draws the backslashes of paths as yen signs, and one without the glyphs
// draws empty boxes.
HFONT createParameterFont(UINT dpi) {
    LOGFONTW wanted{};
    wanted.lfHeight = -::MulDiv(parameterFontPoints, int(dpi), 72);
    wanted.lfWeight = FW_NORMAL;
    wanted.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    const wchar_t* msGothic = L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF"; // MS Gothic, full width
    if (fontExists(msGothic)) {
        wanted.lfCharSet = SHIFTJIS_CHARSET;
        ::lstrcpynW(wanted.lfFaceName, msGothic, LF_FACESIZE);
        return ::CreateFontIndirectW(&wanted);
    }
    wanted.lfCharSet = DEFAULT_CHARSET;
    for (const wchar_t* western :
         {L"Consolas", L"Courier New", L"Lucida Console", L"DejaVu Sans Mono", L"Liberation Mono", L"FreeMono"})
        if (fontExists(western)) {
            ::lstrcpynW(wanted.lfFaceName, western, LF_FACESIZE);
            return ::CreateFontIndirectW(&wanted);
        }
    wanted.lfCharSet = ANSI_CHARSET; // the system's fixed-pitch font of a western set
    return ::CreateFontIndirectW(&wanted);
}

} // namespace

nativeWindow::nativeWindow(settings::applicationFolder& folder)
    : appFolder(folder), recorder(folder.system()), recordedFolder(recorder, folder.APP_PATH()),
      syncDriver(recordedFolder, *this), handlers(syncDriver, *this) {}

nativeWindow::~nativeWindow() {
    if (hwnd)
        ::DestroyWindow(hwnd);
    if (mnu)
        ::DestroyMenu(mnu);
    for (HGDIOBJ owned : {HGDIOBJ(windowFont), HGDIOBJ(parameterFont), HGDIOBJ(captionFont), HGDIOBJ(logBrush)})
        if (owned)
            ::DeleteObject(owned);
}

// An inch has 1440 twips. MulDiv rounds to the nearest pixel: 100 twips at 96 dots per inch are
// 6.67, so 7.
int nativeWindow::pixels(int twips) const { return ::MulDiv(twips, int(dpi), 1440); }

// Left unrounded, since a pixel need not be a whole number of twips: it is 15 at 96 dots per inch
// but about 8.57 at 168.
double nativeWindow::twips(int pixelCount) const { return double(pixelCount) * 1440.0 / double(dpi); }

void nativeWindow::registerClasses() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW main{};
    main.cbSize = sizeof main;
    main.lpfnWndProc = &nativeWindow::mainProc;
    main.hInstance = instance;
    main.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    main.hIconSm = HICON(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                      ::GetSystemMetrics(SM_CYSMICON), 0));
    main.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    main.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    main.lpszClassName = mainClassName;
    ::RegisterClassExW(&main);

    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = &nativeWindow::frameProc;
    frame.hInstance = instance;
    // Drawn anew whole at each change of size: its edge moves with the width.
    frame.style = CS_HREDRAW | CS_VREDRAW;
    frame.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    frame.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    frame.lpszClassName = frameClassName;
    ::RegisterClassExW(&frame);
}

void nativeWindow::createWindow() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    registerClasses();
    // Resizable, with a minimise box and no maximise box.
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // Created hidden and at a default size, because the DPI can be asked only of an existing
    // window. The last argument hands this object to the window procedure in the creation
    // messages.
    hwnd = ::CreateWindowExW(WS_EX_CONTROLPARENT, mainClassName, wide(levelCaptionText(0)).c_str(), style,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), this);
    // On failure hwnd stays null and nothing further is made.
    if (!hwnd)
        return;
    dpi = ::GetDpiForWindow(hwnd);
    if (dpi == 0)
        dpi = 96;
    // The wanted size is that of the inner area; the call after it adds the borders and caption
    // for this DPI.
    RECT outer{0, 0, pixels(innerWidthAtCreation), pixels(innerHeightAtCreation)};
    ::AdjustWindowRectExForDpi(&outer, style, FALSE, WS_EX_CONTROLPARENT, dpi);
    ::SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The order matters: controls are given the fonts as they are made, tool tips need the control
    // handles, and placing measures the labels' text.
    createFonts();
    createControls();
    createMenu();
    createToolTips();
    placeAll();
}

void nativeWindow::createFonts() {
    for (HFONT old : {windowFont, parameterFont, captionFont})
        if (old)
            ::DeleteObject(old);
    windowFont = windowDefaultFont(dpi);
    captionFont = fittingCaptionFont();
    parameterFont = createParameterFont(dpi);
}

// Made with no size; placeAll() gives it one. For a child window the menu argument carries the
// control's id, hence the cast. Null is returned on failure.
HWND nativeWindow::child(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
    HWND made = ::CreateWindowExW(0, kind, text, childStyle | style, 0, 0, 0, 0, parent,
                                  reinterpret_cast<HMENU>(INT_PTR(id)), ::GetModuleHandleW(nullptr), nullptr);
    return made;
}

namespace {

// The log is a rich edit, for the notices' colour; its library comes from the
// system folder only, never from beside the program or the current folder.
const wchar_t* richEditClass() {
    static const wchar_t* const name = [] {
        if (::LoadLibraryExW(L"msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            return MSFTEDIT_CLASS;
        if (::LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            return RICHEDIT_CLASSW;
        return WC_EDITW;
    }();
    return name;
}

} // namespace

void nativeWindow::createControls() {
    // Created in the focus order: the first sibling lies on top, so the three
    // controls over the frame's area are drawn above it.
    cmbfileProcessingDefinitions =
        child(hwnd, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, idDefinitions);
    chkDebug = child(hwnd, WC_BUTTONW, wide(debugBoxCaption).c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, idDebug);
    cmdSync = child(hwnd, WC_BUTTONW, wide(syncCaption).c_str(), BS_PUSHBUTTON | WS_TABSTOP, idSync);
    Frame1 = ::CreateWindowExW(WS_EX_CONTROLPARENT, frameClassName, L"", childStyle, 0, 0, 0, 0, hwnd,
                               reinterpret_cast<HMENU>(INT_PTR(idFrame)), ::GetModuleHandleW(nullptr), this);
    createFrameControls();
    richLog = std::wstring_view(richEditClass()) != WC_EDITW;
    txtLog = child(hwnd, richEditClass(), L"",
                   WS_BORDER | WS_HSCROLL | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                       ES_AUTOVSCROLL | ES_NOHIDESEL,
                   idLog);
    ::SendMessageW(txtLog, EM_SETLIMITTEXT, 0, 0);
    ::SendMessageW(txtLog, EM_EXLIMITTEXT, 0, LPARAM(0x7FFFFFFE));
    ::SendMessageW(txtLog, WM_SETFONT, WPARAM(windowFont), TRUE);
    for (HWND control : {cmbfileProcessingDefinitions, chkDebug, cmdSync})
        ::SendMessageW(control, WM_SETFONT, WPARAM(captionFont), TRUE);
}

HFONT nativeWindow::fittingCaptionFont() const {
    // The captioned controls keep the sizes of the layout, so they take the
    // largest size of the window's font at which the check box's caption
    // fits beside its box; the log keeps the window's font.
    LOGFONTW standard{};
    ::GetObjectW(windowFont, sizeof standard, &standard);
    HDC dc = ::GetDC(nullptr);
    const int box = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + pixels(90);
    const std::wstring caption = wide(debugBoxCaption);
    const int size = fittingSize(std::abs(int(standard.lfHeight)), smallestCaptionPixels, pixels(layout.chkDebug.width),
                                 [&](int candidate) {
                                     HFONT font = windowDefaultFont(dpi, candidate);
                                     HGDIOBJ old = ::SelectObject(dc, font);
                                     SIZE extent{};
                                     ::GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &extent);
                                     ::SelectObject(dc, old);
                                     ::DeleteObject(font);
                                     return box + int(extent.cx);
                                 });
    ::ReleaseDC(nullptr, dc);
    return windowDefaultFont(dpi, size);
}

void nativeWindow::createFrameControls() {
    cmbParameters = child(Frame1, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, idParameters);
    txtParameter = child(Frame1, WC_EDITW, L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, idParameter);
    // SS_NOTIFY: a label takes its clicks, so a release over it opens no menu.
    Label1 = child(Frame1, WC_STATICW, wide(parameterEqualsCaption).c_str(), SS_NOTIFY | SS_LEFT | SS_NOPREFIX, idLabel1);
    Label2 = child(Frame1, WC_STATICW, wide(parameterDefaultCaption).c_str(), SS_NOTIFY | SS_LEFT | SS_NOPREFIX, idLabel2);
    lbldefaultParameter = child(Frame1, WC_STATICW, wide(definitionDefaultExpansion).c_str(),
                                SS_NOTIFY | SS_LEFT | SS_NOPREFIX, idDefaultParameter);
    for (HWND control : {cmbParameters, txtParameter, Label1, Label2, lbldefaultParameter})
        ::SendMessageW(control, WM_SETFONT, WPARAM(parameterFont), TRUE);
}

void nativeWindow::createMenu() {
    // Never shown in a menu bar: it serves only as the pop-up menu.
    mnu = ::CreatePopupMenu();
    mnuDebug = ::CreatePopupMenu();
    for (int Index = 0; Index < levelCount; ++Index)
        ::AppendMenuW(mnuDebug, MF_STRING, UINT_PTR(idLevel0 + Index), wide(levelItemCaption(Index)).c_str());
    ::CheckMenuRadioItem(mnuDebug, idLevel0, idLevel0 + levelCount - 1, idLevel0, MF_BYCOMMAND);
    ::AppendMenuW(mnu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(mnuDebug), wide(debugMenuCaption).c_str());
    ::AppendMenuW(mnu, MF_STRING | MF_UNCHECKED, idConsole, wide(consoleMenuCaption).c_str());
    ::AppendMenuW(mnu, MF_STRING | MF_UNCHECKED, idSyncOnChange, wide(syncOnChangeMenuCaption).c_str());
    // The information items follow, from quorba.ini at start.
}

void nativeWindow::createToolTips() {
    toolTips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    if (!toolTips)
        return;
    for (const auto& [control, tip] : {std::pair{cmdSync, wide(syncKeyTip)}, std::pair{chkDebug, wide(debugKeyTip)},
                                       std::pair{lbldefaultParameter, std::wstring()}}) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = const_cast<wchar_t*>(tip.c_str()); // the tool keeps a copy
        ::SendMessageW(toolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void nativeWindow::place(HWND control, const twipRect& at) const {
    // At 96 dots per inch the open list adds 3000 twips, or 200 pixels.
    const int height = control == cmbfileProcessingDefinitions || control == cmbParameters
                           ? pixels(at.height + dropDownTwips)
                           : pixels(at.height);
    ::MoveWindow(control, pixels(at.left), pixels(at.top), pixels(at.width), height, TRUE);
}

namespace {

/// The size of a control's caption drawn in font.
SIZE captionExtent(HWND control, HFONT font) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(std::size_t(length) + 1, L'\0');
    ::GetWindowTextW(control, text.data(), length + 1);
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size;
}

} // namespace

void nativeWindow::fitLabel(HWND label, const twipRect& at) const {
    // A label sizes itself to its caption, from where the layout put it.
    const SIZE size = captionExtent(label, parameterFont);
    ::MoveWindow(label, pixels(at.left), pixels(at.top), size.cx, size.cy, TRUE);
}

void nativeWindow::fitSyncButton() const {
    const SIZE size = captionExtent(cmdSync, captionFont);
    // The button's edges and the room a push button leaves around its caption.
    const int needs = int(size.cx) + 2 * ::GetSystemMetricsForDpi(SM_CXEDGE, dpi) + pixels(2 * 60);
    const twipRect& at = fixedPlaces::cmdSync;
    ::MoveWindow(cmdSync, pixels(at.left), pixels(at.top), buttonWidth(pixels(at.width), needs), pixels(at.height), TRUE);
}

void nativeWindow::showExpansion() {
    // Elided in the middle where it would reach the check box; the tool tip has it whole.
    HDC dc = ::GetDC(lbldefaultParameter);
    HGDIOBJ old = ::SelectObject(dc, parameterFont);
    const int limit = pixels(expansionWidthLimit(layout));
    const std::string shown = elideMiddle(expansionText, [&](const std::string& candidate) {
        const std::wstring text = wide(candidate);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
        return extent.cx <= limit;
    });
    ::SelectObject(dc, old);
    ::ReleaseDC(lbldefaultParameter, dc);
    ::SetWindowTextW(lbldefaultParameter, wide(shown).c_str());
    fitLabel(lbldefaultParameter, fixedPlaces::lbldefaultParameter);
    if (!toolTips)
        return;
    std::wstring whole = wide(expansionText);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(lbldefaultParameter);
    tool.lpszText = whole.data();
    ::SendMessageW(toolTips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void nativeWindow::placeAll() {
    place(cmbfileProcessingDefinitions, fixedPlaces::cmbfileProcessingDefinitions);
    fitSyncButton();
    place(cmbParameters, fixedPlaces::cmbParameters);
    for (auto [label, at] : {std::pair{Label1, fixedPlaces::Label1}, std::pair{Label2, fixedPlaces::Label2},
                             std::pair{lbldefaultParameter, fixedPlaces::lbldefaultParameter}})
        fitLabel(label, at);
    place(txtLog, layout.txtLog);
    place(Frame1, layout.Frame1);
    place(chkDebug, layout.chkDebug);
    place(txtParameter, layout.txtParameter);
    showExpansion();
}

void nativeWindow::Form_Resize() {
    RECT inner{};
    ::GetClientRect(hwnd, &inner);
    applyResizeRule(layout, int(twips(inner.right) + 0.5), int(twips(inner.bottom) + 0.5), ::IsIconic(hwnd));
    place(txtLog, layout.txtLog);
    place(Frame1, layout.Frame1);
    place(chkDebug, layout.chkDebug);
    place(txtParameter, layout.txtParameter);
    showExpansion();
}

int runNativeWindow(const std::string& appPath) {
    // Declared before the window so that it is destroyed after it, as the window's driver is built
    // on it.
    settings::applicationFolder folder(platform::realSystem(), appPath);
    nativeWindow window(folder);
    return window.run();
}

} // namespace quorba::window::win32
