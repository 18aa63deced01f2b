/*
 * Shows a growing UTF-8 text, held elsewhere, as unwrapped lines with a caret, a selection and
 * scroll bars. textAppended only starts a timer; flush then has appendShown index the new bytes in
 * lineStarts, measure, set the bar ranges and ask for a repaint. Everything shown is limited to
 * the first shownBytes bytes of the source, and textCleared must be called when earlier text is
 * dropped, since the line index, layouts and notices rest on its byte offsets. Caret and anchor
 * are places, a line and a UTF-16 column, and painting, hit testing and key handling all lay lines
 * out through prepareLayout so that they agree.
 */
#include "window/logView.h"

#include "window/logViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorba::window {

namespace {
// Four times a second looks live; painting more often would cost a run that
// lists files or runs quick commands more than the listing itself, above all
// in a large window.
constexpr qint64 flushIntervalMs = 250;
constexpr int textMargin = 2;
constexpr int tabColumns = 8;

/// A scroll bar that repaints only when what it shows changes. During a run
/// the log's range grows at every flush and the view follows its end, and
/// once the handle is at its least length it does not move: repainting the
/// bars then cost a run of quick commands more than painting the text. The
/// look is compared once the changes of an event-loop turn are made, since a
/// range is set before the value that follows it.
class quietScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override {
        if (change == SliderOrientationChange) {
            QScrollBar::sliderChange(change);
            return;
        }
        // One queued check serves all changes made before it runs, so setting a range, a page step
        // and a value costs a single comparison.
        if (checkPosted)
            return;
        checkPosted = true;
        QMetaObject::invokeMethod(this, &quietScrollBar::showIfChanged, Qt::QueuedConnection);
    }

    void paintEvent(QPaintEvent* event) override {
        shown = currentLook();
        QScrollBar::paintEvent(event);
    }

private:
    // Where the handle is drawn, and whether there is anything to scroll
    // (styles grey the arrows when there is not).
    struct look {
        QRect handle;
        bool scrolls = false;
        bool operator==(const look&) const = default;
    };

    // Asks the style where the handle would be drawn for the present range and value, without
    // painting.
    look currentLook() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                minimum() < maximum()};
    }

    void showIfChanged() {
        // Cleared first, so a change made while the bar reacts can post a new check.
        checkPosted = false;
        // Goes straight to the base class, which schedules the repaint; the override would only
        // post another check.
        if (currentLook() != shown)
            QScrollBar::sliderChange(SliderValueChange);
    }

    look shown; // as last painted
    bool checkPosted = false;
};
} // namespace

logView::logView(QWidget* parent) : QAbstractScrollArea(parent) {
    installLogViewAccessibility();
    // The scroll area takes ownership of each bar and connects it when it is set, so both must be
    // in place before the disconnect below.
    setVerticalScrollBar(new quietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new quietScrollBar(Qt::Horizontal, this));
    // Both bars are always shown, so a new range never shows or hides one;
    // the scroll area would still lay itself out again at every new range,
    // which repaints both bars at every flush of a run.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars()));
    setAccessibleName(tr("Log"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    takeLineFont();
    // Started here so that flushIfDue has a time to measure from before the first flush.
    sinceFlush.start();
    flushLater.setSingleShot(true);
    flushLater.setInterval(int(flushIntervalMs));
    connect(&flushLater, &QTimer::timeout, this, &logView::flush);
    updateScrollBars();
}

logView::~logView() = default;

// Only the pointer is kept, so the string must live as long as the view reads from it. Text
// already in it appears with the next flush, not at once.
void logView::setSource(const std::string* text) {
    source = text;
    textCleared();
    if (!sourceText().empty())
        textAppended();
}

void logView::textAppended() {
    // A running timer is left alone: restarting it at each append would put the flush off for as
    // long as text keeps coming. Ten appends within 250 ms thus lead to one flush.
    if (!flushLater.isActive())
        flushLater.start();
}

void logView::textCleared() {
    flushLater.stop();
    notices.clear();
    shownBytes = 0;
    // Even an empty text has one line, starting at byte 0, so there is always a last line to
    // index.
    lineStarts.assign(1, 0);
    widestBytes = 0;
    widestPixels = 0;
    layouts.clear();
    caret = anchor = {};
    sinceFlush.restart();
    // Must follow the resets above, since the ranges are computed from the line count and widest
    // line.
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent emptied(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&emptied);
    }
    emit textChanged();
}

// Brings the view up to date at once and cancels the waiting timer. With nothing new it changes no
// text and emits nothing.
void logView::flush() {
    sinceFlush.restart();
    flushLater.stop();
    if (shownBytes < sourceText().size())
        appendShown(sourceText().size());
}

// Compares the elapsed time itself, so it works even while the event loop isn't running to deliver
// the timer.
void logView::flushIfDue() {
    if (shownBytes < sourceText().size() && sinceFlush.elapsed() >= flushIntervalMs)
        flush();
}

void logView::appendShown(std::size_t end) {
    const qsizetype firstNew = lineCount() - 1; // the last line may grow
    layouts.erase(firstNew);
    const std::string_view all(sourceText());
    const bool tell = QAccessible::isActive();
    // Taken before shownBytes and lineStarts change, while the last line still ends where the new
    // text begins. It is worked out only for a listening accessibility client, because positionOf
    // walks all earlier lines.
    const qsizetype insertedAt = tell ? positionOf({firstNew, lineText(firstNew).size()}) : 0;
    QString added = tell ? QString::fromUtf8(all.data() + shownBytes, qsizetype(end - shownBytes)) : QString();
    added.remove(u'\r');
    // When no newline is left, find returns npos, which is greater than end and stops the loop.
    for (std::size_t at = all.find('\n', shownBytes); at < end; at = all.find('\n', at + 1))
        lineStarts.push_back(at + 1);
    // Has to be set before the lengths below are read, because the last line ends at shownBytes.
    shownBytes = end;

    // Only the longest new line is measured; lines in view are measured when
    // painted, so the sideways range never falls short of what shows.
    qsizetype longest = -1;
    // Byte length stands in for width here. If no new line has more bytes than widestBytes,
    // longest stays -1 and nothing is laid out.
    for (qsizetype line = firstNew; line < lineCount(); ++line) {
        const std::size_t length = lineLength(line);
        if (length > widestBytes) {
            widestBytes = length;
            longest = line;
        }
    }
    if (longest >= 0)
        widestPixels = std::max(widestPixels, measureLine(longest));
    updateScrollBars();
    updateText();
    if (tell) {
        QAccessibleTextInsertEvent inserted(this, int(insertedAt), added);
        QAccessible::updateAccessibility(&inserted);
    }
    emit textChanged();
}

void logView::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void logView::moveCaretToStart() {
    flush();
    caret = anchor = {};
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// Leaves out text not yet flushed, and drops carriage returns as lineText does, so positions from
// positionOf index this string correctly.
QString logView::toPlainText() const {
    QString text = QString::fromUtf8(sourceText().data(), qsizetype(shownBytes));
    text.remove(u'\r');
    return text;
}

qsizetype logView::positionOf(place at) const {
    qsizetype position = 0;
    for (qsizetype line = 0; line < at.line; ++line)
        position += lineText(line).size() + 1;
    return position + at.column;
}

logView::place logView::placeOf(qsizetype position) const {
    place at;
    for (position = std::max<qsizetype>(0, position); at.line + 1 < lineCount(); ++at.line) {
        const qsizetype length = lineText(at.line).size();
        if (position <= length)
            break;
        position -= length + 1;
    }
    at.column = std::min(position, lineText(at.line).size());
    return at;
}

qsizetype logView::caretPosition() const { return positionOf(caret); }

qsizetype logView::anchorPosition() const { return positionOf(anchor); }

void logView::select(qsizetype anchorAt, qsizetype caretAt) {
    anchor = placeOf(anchorAt);
    // Extending keeps the anchor just set; otherwise moveCaret would pull it to the caret.
    moveCaret(placeOf(caretAt), true);
}

// The result is in the coordinates of the whole widget, not the viewport. At the end of a line,
// where no character follows, it is one pixel wide.
QRect logView::characterRect(qsizetype position) const {
    const place at = placeOf(position);
    QTextLayout layout(lineText(at.line));
    prepareLayout(layout);
    const QTextLine line = layout.lineAt(0);
    const qreal left = line.cursorToX(int(at.column));
    const qreal right = at.column < layout.text().size() ? line.cursorToX(int(at.column + 1)) : left + 1;
    const int top = int(at.line - verticalScrollBar()->value()) * lineHeight();
    const int x = textMargin - horizontalScrollBar()->value();
    // QRect's two corners are both inside it, hence the -1. With x = 2, left 7.2 and right 14.4
    // the columns run from 9 to 16.
    return QRect(QPoint(x + int(left), top), QPoint(x + int(std::ceil(right)) - 1, top + lineHeight() - 1))
        .translated(viewport()->pos());
}

qsizetype logView::positionAt(QPoint viewPoint) const { return positionOf(placeAt(viewPoint - viewport()->pos())); }

QString logView::selectedText() const {
    const place from = std::min(caret, anchor);
    const place to = std::max(caret, anchor);
    QString selected;
    // The first line starts at the selection's column, the last ends at it, and those between are
    // whole. Lines are joined by a plain newline, without the source's carriage returns.
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString text = lineText(line);
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : text.size();
        selected += QStringView(text).mid(start, end - start);
        if (line != to.line)
            selected += u'\n';
    }
    return selected;
}

// Unlike moveCaret it doesn't scroll to the caret, so the view stays where the user was reading.
void logView::selectAll() {
    anchor = {};
    caret = {lineCount() - 1, lineText(lineCount() - 1).size()};
    viewport()->update();
    selectionMoved();
}

void logView::copy() const {
    const QString selected = selectedText();
    // With nothing selected, the clipboard keeps what it holds.
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected);
}

// Bytes in the line without its newline, though a carriage return still counts. For lineStarts {0,
// 3, 7} and 8 bytes shown the lengths are 2, 3 and 1.
std::size_t logView::lineLength(qsizetype line) const {
    const std::size_t start = lineStarts[std::size_t(line)];
    const std::size_t end = line + 1 < lineCount() ? lineStarts[std::size_t(line + 1)] - 1 : shownBytes;
    return end - start;
}

// The result points into the source string and is valid only until that string changes.
std::string_view logView::lineBytes(qsizetype line) const {
    std::string_view bytes = std::string_view(sourceText()).substr(lineStarts[std::size_t(line)], lineLength(line));
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.remove_suffix(1);
    return bytes;
}

// Columns throughout the view count UTF-16 units of this text. Carriage returns inside the line
// are removed too, so byte offsets and columns must not be mixed.
QString logView::lineText(qsizetype line) const {
    const std::string_view raw = lineBytes(line);
    QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    text.remove(u'\r');
    return text;
}

void logView::takeLineFont() {
    // A log is Latin text in the main, which needs no shaping to be legible;
    // shaping every new line cost as much as drawing it.
    lineFont = font();
    lineFont.setStyleStrategy(QFont::StyleStrategy(lineFont.styleStrategy() | QFont::PreferNoShaping));
}

qreal logView::tabStop() const { return fontMetrics().horizontalAdvance(u' ') * tabColumns; }

// Without wrapping the whole text lands in a single layout line, which is why callers can rely on
// lineAt(0).
void logView::prepareLayout(QTextLayout& layout) const {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabStop());
    layout.setTextOption(option);
    layout.setFont(lineFont);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

// Start and length are bytes in the source, kept as a half-open range: 10 and 5 become 10 to 15.
// Notices must be marked in ascending order and without overlap, because isNoticeLine searches
// them by halves.
void logView::markNotice(std::size_t start, std::size_t length) {
    if (length > 0)
        notices.emplace_back(start, start + length);
}

void logView::setNoticeColour(const QColor& colour) {
    noticeText = colour;
    viewport()->update();
}

// A line is a notice as a whole when its first byte lies in one. With the range 10 to 15, a line
// starting at 12 is a notice and one starting at 15 is not; an empty line never is.
bool logView::isNoticeLine(qsizetype line) const {
    const std::size_t start = lineStarts[std::size_t(line)];
    // The first notice that ends after the line's start.
    const auto notice = std::upper_bound(notices.begin(), notices.end(), start,
                                         [](std::size_t at, const auto& range) { return at < range.second; });
    return notice != notices.end() && notice->first <= start && lineLength(line) > 0;
}

// Builds a line's layout on first use and keeps it. Whatever changes a line's text or the font
// must drop the entry, as appendShown and changeEvent do. The reference holds until then, or until
// paintEvent clears the store.
const QTextLayout& logView::paintedLayout(qsizetype line) {
    std::unique_ptr<QTextLayout>& kept = layouts[line];
    if (!kept) {
        kept = std::make_unique<QTextLayout>(lineText(line));
        prepareLayout(*kept);
    }
    return *kept;
}

// Uses a layout of its own, so measuring a line far from view adds nothing to the kept ones.
int logView::measureLine(qsizetype line) const {
    QTextLayout layout(lineText(line));
    prepareLayout(layout);
    return int(std::ceil(layout.lineAt(0).naturalTextWidth()));
}

// Never 0, since row calculations divide by it.
int logView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int logView::visibleLines() const { return std::max(1, viewport()->height() / lineHeight()); }

// The vertical bar counts lines and the horizontal one pixels. With 100 lines and 30 visible the
// value runs from 0 to 70, which puts the last line at the bottom; with a widest line of 500
// pixels in a 300 pixel viewport it runs to 500 + 4 - 300 = 204.
void logView::updateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, int(std::max<qsizetype>(0, lineCount() - visibleLines())));
    vertical->setPageStep(visibleLines());
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, widestPixels + 2 * textMargin - viewport()->width()));
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

void logView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int height = lineHeight();
    const qsizetype first = verticalScrollBar()->value();
    // The division counts whole rows only, and the 2 covers the row cut off at the bottom: 100
    // pixels at 15 a row give 6 + 2 = 8. last itself is not painted.
    const qsizetype last = std::min(lineCount(), first + viewport()->height() / height + 2);
    const qreal left = textMargin - horizontalScrollBar()->value();
    const place from = std::min(caret, anchor);
    const place to = std::max(caret, anchor);
    bool widened = false;
    // Lines far from view are let go, so what is kept stays a few screens' worth.
    if (std::size_t(layouts.size()) > std::size_t(4 * (last - first) + 16))
        layouts.clear();
    for (qsizetype line = first; line < last; ++line) {
        const QTextLayout& layout = paintedLayout(line);
        QList<QTextLayout::FormatRange> selection;
        if (noticeText.isValid() && isNoticeLine(line)) {
            QTextLayout::FormatRange notice;
            notice.start = 0;
            notice.length = int(layout.text().size());
            notice.format.setForeground(noticeText);
            selection.append(notice); // the selection, after it, is drawn over it
        }
        if (from != to && line >= from.line && line <= to.line) {
            const qsizetype start = line == from.line ? from.column : 0;
            const qsizetype end = line == to.line ? to.column : layout.text().size();
            QTextLayout::FormatRange range;
            range.start = int(start);
            range.length = int(end - start);
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selection.append(range);
        }
        const QPointF origin(left, qreal((line - first) * height));
        layout.draw(&painter, origin, selection);
        if (hasFocus() && line == caret.line)
            layout.drawCursor(&painter, origin, int(caret.column));
        const int width = int(std::ceil(layout.lineAt(0).naturalTextWidth()));
        // A line with fewer bytes can still be wider than the measured one. The bars are then
        // adjusted by a queued call, so that no range changes, and no scrolling follows, in the
        // middle of painting.
        if (width > widestPixels) {
            widestPixels = width;
            widened = true;
        }
    }
    // What shows right of the painted region is as the last paint left it.
    const int right = std::min(textRight(first, last), viewport()->width());
    const QRegion wasText(0, 0, paintedRight, viewport()->height());
    // The mark may shrink only if this event covered all the old text. Going from 400 to 250
    // pixels, a full repaint gives 250, while a partial one keeps 400 so that the next updateText
    // still clears the rest.
    paintedRight = (wasText - event->region()).isEmpty() ? right : std::max(paintedRight, right);
    if (widened)
        QMetaObject::invokeMethod(this, &logView::updateScrollBars, Qt::QueuedConnection);
}

void logView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void logView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        takeLineFont();
        layouts.clear();
        // An estimate from the longest line's byte count, which spares measuring the lines again;
        // paintEvent widens it when a line in view turns out wider.
        widestPixels = fontMetrics().averageCharWidth() * int(widestBytes);
        updateScrollBars();
    }
}

// The distances aren't needed, because painting reads the bars' values afresh.
void logView::scrollContentsBy(int, int) { updateText(); }

// The right edge, in viewport pixels after sideways scrolling, of the lines from first up to but
// not including last. It can exceed the viewport, so callers cut it to the width. The layouts it
// makes are the ones painting then uses.
int logView::textRight(qsizetype first, qsizetype last) {
    const int left = textMargin - horizontalScrollBar()->value();
    // Room for the caret and for glyphs that reach past their advance.
    const int overhang = fontMetrics().averageCharWidth();
    int right = 0;
    for (qsizetype line = first; line < last; ++line)
        right = std::max(right, left + int(std::ceil(paintedLayout(line).lineAt(0).naturalTextWidth())) + overhang);
    return right;
}

void logView::updateText() {
    // Only where text is now or was at the last paint: a run's lines are
    // short and the view may be wide, and filling the whole view's
    // background at every flush cost as much as drawing its text.
    const qsizetype first = verticalScrollBar()->value();
    const int right = std::max(paintedRight, textRight(first, std::min(lineCount(), first + visibleLines() + 2)));
    viewport()->update(QRect(0, 0, std::min(right, viewport()->width()), viewport()->height()));
}

logView::place logView::placeAt(QPoint viewportPoint) const {
    place at;
    at.line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + viewportPoint.y() / lineHeight(), 0, lineCount() - 1);
    QTextLayout layout(lineText(at.line));
    prepareLayout(layout);
    const qreal x = viewportPoint.x() - textMargin + horizontalScrollBar()->value();
    at.column = std::clamp<qsizetype>(layout.lineAt(0).xToCursor(x), 0, layout.text().size());
    return at;
}

// The whole viewport is repainted, since a changed selection can alter any line in view.
void logView::moveCaret(place to, bool extendSelection) {
    caret = to;
    if (!extendSelection)
        anchor = caret;
    ensureCaretVisible();
    viewport()->update();
    selectionMoved();
}

// Returns early because turning places into positions walks the text from its start, which is
// wasted when no accessibility client listens.
void logView::selectionMoved() {
    if (!QAccessible::isActive())
        return;
    const qsizetype at = caretPosition();
    const qsizetype other = anchorPosition();
    QAccessibleTextCursorEvent moved(this, int(at));
    QAccessible::updateAccessibility(&moved);
    QAccessibleTextSelectionEvent selected(this, int(std::min(at, other)), int(std::max(at, other)));
    QAccessible::updateAccessibility(&selected);
}

void logView::ensureCaretVisible() {
    QScrollBar* vertical = verticalScrollBar();
    if (caret.line < vertical->value())
        vertical->setValue(int(caret.line));
    else if (caret.line >= vertical->value() + visibleLines())
        vertical->setValue(int(caret.line - visibleLines() + 1));
    QTextLayout layout(lineText(caret.line));
    prepareLayout(layout);
    const int x = int(layout.lineAt(0).cursorToX(int(caret.column)));
    QScrollBar* horizontal = horizontalScrollBar();
    // x is measured from the start of the text, without the margin, so both margins come off the
    // width.
    const int viewWidth = viewport()->width() - 2 * textMargin;
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + viewWidth)
        horizontal->setValue(x - viewWidth);
}

void logView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool wholeText = event->modifiers() & Qt::ControlModifier;
    place to = caret;
    const qsizetype lastLine = lineCount() - 1;
    // The cases only work out the target; the caret moves once, after the switch. Left and Right
    // cross line ends, while the other moves stop at the first or last line.
    switch (event->key()) {
    case Qt::Key_Left:
        if (to.column > 0)
            --to.column;
        else if (to.line > 0)
            to = {to.line - 1, lineText(to.line - 1).size()};
        break;
    case Qt::Key_Right:
        if (to.column < lineText(to.line).size())
            ++to.column;
        else if (to.line < lastLine)
            to = {to.line + 1, 0};
        break;
    case Qt::Key_Up:
        to.line = std::max<qsizetype>(0, to.line - 1);
        break;
    case Qt::Key_Down:
        to.line = std::min(lastLine, to.line + 1);
        break;
    case Qt::Key_PageUp:
        to.line = std::max<qsizetype>(0, to.line - visibleLines());
        break;
    case Qt::Key_PageDown:
        to.line = std::min(lastLine, to.line + visibleLines());
        break;
    case Qt::Key_Home:
        to = wholeText ? place{} : place{to.line, 0};
        break;
    case Qt::Key_End:
        to.line = wholeText ? lastLine : to.line;
        to.column = lineText(to.line).size();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Moving from column 40 to a line of 10 characters lands at 10, and the 40 isn't remembered
    // for the next line.
    to.column = std::min(to.column, lineText(to.line).size());
    moveCaret(to, extend);
}

void logView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    dragging = true;
    // A plain press puts the anchor here too, and the drag then extends from it; with Shift the
    // old anchor stays.
    moveCaret(placeAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void logView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging)
        moveCaret(placeAt(event->position().toPoint()), true);
}

void logView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void logView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A double click takes the word under the mouse.
    const place at = placeAt(event->position().toPoint());
    const QString line = lineText(at.line);
    qsizetype start = at.column;
    qsizetype end = at.column;
    // A word is any run without white space, punctuation included. In "ab cd-e f" a double click
    // at column 4 widens to 3 and 7 and takes "cd-e"; with white space on both sides the selection
    // is empty. dragging isn't set, so moving the mouse afterwards leaves the word selected.
    const auto inWord = [&](qsizetype i) { return !line[i].isSpace(); };
    while (start > 0 && inWord(start - 1))
        --start;
    while (end < line.size() && inWord(end))
        ++end;
    anchor = {at.line, start};
    caret = {at.line, end};
    viewport()->update();
    selectionMoved();
}

void logView::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once, so the menu must outlive this method; it deletes itself when closed.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyItem = menu->addAction(tr("&Copy"), this, &logView::copy);
    copyItem->setEnabled(caret != anchor);
    menu->addSeparator();
    menu->addAction(tr("Select &All"), this, &logView::selectAll);
    menu->popup(event->globalPos());
}

void logView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only while the view has the focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void logView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace quorba::window
