#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QTextLayout;

namespace quorba::window {

/// The log box: read-only, never wrapping, with both scroll bars. The user
/// can select and copy its text but not change it. It shows a text that its
/// owner keeps (the run's log, UTF-8 with CR LF line breaks) without a copy
/// of its own: what is appended is cut into lines at the next flush, and only
/// the lines in view are painted, so a run that lists tens of thousands of
/// files costs it little and nothing is ever set anew as a whole.
class logView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit logView(QWidget* parent = nullptr);
    ~logView() override;

    /// The text to show; its owner keeps it alive while it is shown and tells
    /// of every change by textAppended() or textCleared().
    void setSource(const std::string* text);
    /// Something was appended to the text; it shows at the next flush.
    void textAppended();
    /// The text was emptied.
    void textCleared();
    /// The bytes [start, start + length) of the text are a notice: its lines
    /// are drawn in the notice colour. Marks come in the order of the text.
    void markNotice(std::size_t start, std::size_t length);
    void setNoticeColour(const QColor& colour);
    QColor noticeColour() const { return noticeText; }
    /// Shows what was appended since the last flush.
    void flush();
    /// Flushes when something waits and the last flush is long enough ago
    /// that the eye could tell.
    void flushIfDue();
    bool hasPending() const { return shownBytes < sourceText().size(); }

    /// Scrolls to the last line, as the log does after every change.
    void scrollToBottom();
    /// Puts the caret at the start of the text, which brings the first line into view.
    void moveCaretToStart();

    /// The text shown, each line break a "\n".
    QString toPlainText() const;
    qsizetype lineCount() const { return qsizetype(lineStarts.size()); }
    /// The caret as a position in toPlainText().
    qsizetype caretPosition() const;
    /// The other end of the selection, the caret's own position when nothing is selected.
    qsizetype anchorPosition() const;
    /// Selects from anchor to caret, positions in toPlainText(), and brings the caret into view.
    void select(qsizetype anchor, qsizetype caretAt);
    QString selectedText() const;
    void selectAll();
    void copy() const;
    /// Where the character at a position of toPlainText() is drawn, in the
    /// view's coordinates, and the position drawn at a point of the view.
    QRect characterRect(qsizetype position) const;
    qsizetype positionAt(QPoint viewPoint) const;

signals:
    /// The text changed: something was appended, or it was emptied.
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct place {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const place&) const = default;
    };

    /// One line as shown: its text without the line break, a CR alone dropped.
    QString lineText(qsizetype line) const;
    std::string_view lineBytes(qsizetype line) const;
    /// Bytes of a line without its LF.
    std::size_t lineLength(qsizetype line) const;
    void takeLineFont();
    void prepareLayout(QTextLayout& layout) const;
    /// The laid-out line for painting, kept while it is likely to show again.
    const QTextLayout& paintedLayout(qsizetype line);
    int measureLine(qsizetype line) const;
    int lineHeight() const;
    int visibleLines() const;
    qreal tabStop() const;
    place placeAt(QPoint viewportPoint) const;
    qsizetype positionOf(place at) const;
    place placeOf(qsizetype position) const;
    /// Tells screen readers where the caret and the selection are.
    void selectionMoved();
    void moveCaret(place to, bool extendSelection);
    void ensureCaretVisible();
    void updateScrollBars();
    /// Where the text of lines first to last ends, in the view's coordinates.
    int textRight(qsizetype first, qsizetype last);
    void updateText();
    void appendShown(std::size_t end);
    /// The line starts inside a notice.
    bool isNoticeLine(qsizetype line) const;
    const std::string& sourceText() const { return source ? *source : noText; }

    // The bytes of the text up to shownBytes are shown, cut into lines at
    // each LF; a line is decoded only when it is painted.
    const std::string* source = nullptr;
    static inline const std::string noText;
    std::size_t shownBytes = 0;
    std::vector<std::size_t> lineStarts{0};
    QElapsedTimer sinceFlush;
    // Lines laid out for painting: a flush during a run scrolls most of them
    // only a little, so they are shaped once rather than at every paint.
    std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> layouts;
    QTimer flushLater; // shows what came outside a run's yields
    QFont lineFont;    // the view's font, as its lines are laid out
    std::vector<std::pair<std::size_t, std::size_t>> notices; // start and end of each notice, in order
    QColor noticeText;

    // The longest line seen, in bytes, and the widest measured in pixels.
    std::size_t widestBytes = 0;
    int widestPixels = 0;
    // How far right the view shows text, as the last paints left it.
    int paintedRight = 0;

    place caret;
    place anchor;
    bool dragging = false;
};

} // namespace quorba::window
