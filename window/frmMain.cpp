#include "window/frmMain.h"

#include "window/consoleWindow.h"
#include "window/logView.h"
#include "window/mSubClass.h"
#include "window/model/windowLayout.h"
#include "window/parameterFrame.h"
#include "window/syncOnChange.h"
#include "window/twips.h"
#include "window/windowIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

namespace quorba::window {

namespace {

void place(QWidget* widget, twipRect at) { widget->setGeometry(toPixels(at)); }

} // namespace

QString levelCaption(int level) { return QString::fromUtf8(levelCaptionText(level)); }

frmMain::frmMain(settings::applicationFolder& folder, soundOutput& player, notificationOutput& notifier,
                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      appFolder(folder), recorder(folder.system()), recordedFolder(recorder, folder.APP_PATH()),
      syncDriver(recordedFolder, *this), speaker(player), notices(notifier) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(levelCaption(0));
    setWindowIcon(makeWindowIcon());
    // The log keeps this font; only the captioned controls may get a smaller one.
    setFont(windowDefaultFont());
    createControls();
    resize(pixelsFromTwips(innerWidthAtCreation), pixelsFromTwips(innerHeightAtCreation));
    setMinimumSize(pixelsFromTwips(innerWidthAtLeast), pixelsFromTwips(innerHeightAtLeast));
    hook = std::make_unique<windowHook>(systemHotKey, [this] { hotKey_Press(); });
}

frmMain::~frmMain() {
    if (!unloadDone)
        Form_Unload();
}

bool frmMain::hooked() const { return hook && hook->hooked(); }

void frmMain::createControls() {
    // The frame first: the window's own controls over its area are drawn above it.
    createParameterFrame();
    createDefinitionControls();
    createLog();
    createMenu();
    setFocusOrder();
    fitWindowFont();
    // The keyboard's ways to a context menu open the window's menu from
    // every control: the text boxes' and the log's own menus give way.
    for (QWidget* control : findChildren<QWidget*>())
        if (!qobject_cast<QMenu*>(control))
            control->installEventFilter(this);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        handlers.menuKey_Press();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::fitWindowFont() {
    // The captioned controls keep the sizes of the layout, so they take the
    // largest size of the window's font that lets their captions fit. The log
    // keeps the window's font: the summary's underscores are measured in it.
    QFont captionFont = font();
    const int pixels = fittingSize(captionFont.pixelSize(), smallestCaptionPixels, chkDebug->width(), [&](int size) {
        captionFont.setPixelSize(size);
        chkDebug->setFont(captionFont);
        return chkDebug->sizeHint().width();
    });
    captionFont.setPixelSize(pixels);
    chkDebug->setFont(captionFont);
    cmbfileProcessingDefinitions->setFont(captionFont);
    cmdSync->setFont(captionFont);
    fitSyncButton();
}

void frmMain::fitSyncButton() {
    const QRect at = toPixels(fixedPlaces::cmdSync);
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, cmdSync) +
                             style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, cmdSync));
    const int needs = cmdSync->fontMetrics().horizontalAdvance(cmdSync->text()) + margins;
    cmdSync->setGeometry(at.x(), at.y(), buttonWidth(at.width(), needs), at.height());
}

void frmMain::createDefinitionControls() {
    cmbfileProcessingDefinitions = new QComboBox(this);
    cmbfileProcessingDefinitions->setObjectName(QStringLiteral("cmbfileProcessingDefinitions"));
    cmbfileProcessingDefinitions->setEditable(false);
    cmbfileProcessingDefinitions->setInsertPolicy(QComboBox::InsertAtBottom);
    place(cmbfileProcessingDefinitions, fixedPlaces::cmbfileProcessingDefinitions);
    // activated comes for every choice of the user, also of the entry already
    // selected; the program's own choices call the handler themselves.
    connect(cmbfileProcessingDefinitions, &QComboBox::activated, this,
            [this](int) { cmbfileProcessingDefinitions_Click(); });

    cmdSync = new QPushButton(QString::fromUtf8(syncCaption), this);
    cmdSync->setObjectName(QStringLiteral("cmdSync"));
    cmdSync->setToolTip(QString::fromUtf8(syncKeyTip));
    cmdSync->setAutoDefault(false);
    place(cmdSync, fixedPlaces::cmdSync);
    connect(cmdSync, &QPushButton::clicked, this, &frmMain::cmdSync_Click);

    chkDebug = new QCheckBox(QString::fromUtf8(debugBoxCaption), this);
    chkDebug->setObjectName(QStringLiteral("chkDebug"));
    chkDebug->setToolTip(QString::fromUtf8(debugKeyTip));
    chkDebug->setChecked(false);
    place(chkDebug, initialLayout().chkDebug);
    // The box lies over the frame's labels: its own background hides what
    // it covers, so a long expansion never runs through its caption.
    chkDebug->setAutoFillBackground(true);
    connect(chkDebug, &QCheckBox::clicked, this, &frmMain::chkDebug_Click);

    for (QWidget* over : {static_cast<QWidget*>(cmbfileProcessingDefinitions), static_cast<QWidget*>(cmdSync),
                          static_cast<QWidget*>(chkDebug)})
        over->raise();
}

void frmMain::createParameterFrame() {
    Frame1 = new parameterFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    place(Frame1, initialLayout().Frame1);
    connect(Frame1, &parameterFrame::mouseUp, this, &frmMain::Frame1_MouseUp);

    const QFont font = parameterFont();

    cmbParameters = new QComboBox(Frame1);
    cmbParameters->setObjectName(QStringLiteral("cmbParameters"));
    cmbParameters->setEditable(false);
    cmbParameters->setFont(font);
    place(cmbParameters, fixedPlaces::cmbParameters);
    connect(cmbParameters, &QComboBox::activated, this, [this](int) { cmbParameters_Click(); });

    txtParameter = new QLineEdit(Frame1);
    txtParameter->setObjectName(QStringLiteral("txtParameter"));
    txtParameter->setFont(font);
    place(txtParameter, initialLayout().txtParameter);

    // At creation the labels have the places of the layout; from then on each
    // sizes itself to its caption.
    Label1 = new frameLabel(QString::fromUtf8(parameterEqualsCaption), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(font);
    place(Label1, fixedPlaces::Label1);

    Label2 = new frameLabel(QString::fromUtf8(parameterDefaultCaption), Frame1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(font);
    place(Label2, fixedPlaces::Label2);

    lbldefaultParameter = new frameLabel(QString::fromUtf8(definitionDefaultExpansion), Frame1);
    lbldefaultParameter->setObjectName(QStringLiteral("lbldefaultParameter"));
    lbldefaultParameter->setFont(font);
    place(lbldefaultParameter, fixedPlaces::lbldefaultParameter);
    for (frameLabel* label : {Label1, Label2, lbldefaultParameter})
        label->setCaption(label->text()); // the caption's size from the start
    lbldefaultParameter->setToolTip(lbldefaultParameter->text());
}

void frmMain::showExpansion() {
    // Elided in the middle where it would reach the check box; the tool tip has it whole.
    const QFontMetrics metrics(lbldefaultParameter->font());
    const int limit = pixelsFromTwips(expansionWidthLimit(currentLayout()));
    const std::string shown = elideMiddle(expansionText, [&](const std::string& candidate) {
        return metrics.horizontalAdvance(QString::fromStdString(candidate)) <= limit;
    });
    lbldefaultParameter->setCaption(QString::fromStdString(shown));
    lbldefaultParameter->setToolTip(QString::fromStdString(expansionText));
}

void frmMain::createLog() {
    txtLog = new logView(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setSource(&syncDriver.log());
    place(txtLog, initialLayout().txtLog);
    connect(txtLog, &logView::textChanged, this, &frmMain::txtLog_Change);
}

void frmMain::createMenu() {
    // Never shown in a menu bar: it serves only as the pop-up menu.
    mnu = new QMenu(QString(), this);
    mnu->setObjectName(QStringLiteral("mnu"));

    mnuDebug = mnu->addMenu(QString::fromUtf8(debugMenuCaption));
    mnuDebug->setObjectName(QStringLiteral("mnuDebug"));
    // One of the four is chosen: radio items.
    auto* levels = new QActionGroup(mnuDebug);
    levels->setExclusive(true);
    for (int Index = 0; Index < int(mnuDebugLv.size()); ++Index) {
        QAction* item = mnuDebug->addAction(QString::fromUtf8(levelItemCaption(Index)));
        item->setObjectName(QStringLiteral("mnuDebugLv(%1)").arg(Index));
        item->setCheckable(true);
        item->setActionGroup(levels);
        item->setChecked(Index == 0);
        connect(item, &QAction::triggered, this, [this, Index] { mnuDebugLv_Click(Index); });
        mnuDebugLv[std::size_t(Index)] = item;
    }

    mnuConsole = mnu->addAction(QString::fromUtf8(consoleMenuCaption));
    mnuConsole->setObjectName(QStringLiteral("mnuConsole"));
    mnuConsole->setCheckable(true);
    mnuConsole->setChecked(false);
    connect(mnuConsole, &QAction::triggered, this, [this] {
        // Qt flips a checkable item before it reports the choice; the handler
        // decides the mark itself, so the flip is undone first.
        mnuConsole->setChecked(!mnuConsole->isChecked());
        mnuConsole_Click();
    });
    createSyncOnChangeItem();

    // The information items follow, from quorba.ini at start.

    // The keyboard's ways to a context menu open the same menu over the
    // frame, wherever the focus is, so the levels and the console need no mouse.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("menuKey"));
    menuKey->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] { handlers.menuKey_Press(); });

    // Escape during a run is Cancel, as Alt+S is.
    auto* escape = new QAction(this);
    escape->setObjectName(QStringLiteral("escapeKey"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, [this] { handlers.escapeKey_Press(); });
}

void frmMain::setFocusOrder() {
    for (QWidget* none : std::initializer_list<QWidget*>{Frame1, Label1, Label2, lbldefaultParameter})
        none->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(cmbfileProcessingDefinitions, chkDebug);
    QWidget::setTabOrder(chkDebug, cmdSync);
    QWidget::setTabOrder(cmdSync, cmbParameters);
    QWidget::setTabOrder(cmbParameters, txtParameter);
    QWidget::setTabOrder(txtParameter, txtLog);
}

bool frmMain::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(event);
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize(); // restored from minimised: lay out from the restored size
}

windowLayout frmMain::currentLayout() const {
    return {
        .txtLog = twipRectFromPixels(txtLog->geometry()),
        .Frame1 = twipRectFromPixels(Frame1->geometry()),
        .chkDebug = twipRectFromPixels(chkDebug->geometry()),
        .txtParameter = twipRectFromPixels(txtParameter->geometry()),
    };
}

void frmMain::Form_Resize() {
    windowLayout layout = currentLayout();
    applyResizeRule(layout, twipsFromPixels(width()), twipsFromPixels(height()), isMinimized());
    place(txtLog, layout.txtLog);
    place(Frame1, layout.Frame1);
    place(chkDebug, layout.chkDebug);
    place(txtParameter, layout.txtParameter);
    showExpansion();
}

void frmMain::mnuDebugLv_Click(int Index) { handlers.mnuDebugLv_Click(Index); }

void frmMain::chkDebug_Click() { handlers.chkDebug_Click(); }

void frmMain::mnuConsole_Click() { handlers.mnuConsole_Click(); }

void frmMain::Frame1_MouseUp(int Button, int Shift, float X, float Y) { handlers.Frame1_MouseUp(Button, Shift, X, Y); }

void frmMain::txtLog_Change() { txtLog->scrollToBottom(); }

} // namespace quorba::window
