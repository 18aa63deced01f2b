#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <string>
#include <string_view>
#include <vector>

class QTextLayout;

namespace quorba::window {

/// The log box: read-only, never wrapping, with both scroll bars. The user
/// can select and copy its text but not change it. It keeps the text as
/// lines and paints only those in view, so a run that lists tens of
/// thousands of files costs it little; pieces are gathered between flushes
/// and appended at the end, never by setting the whole text again.
class logView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit logView(QWidget* parent = nullptr);
    ~logView() override;

    /// Takes a piece of the log (UTF-8, CR LF line breaks); shown at the next flush.
    void appendPiece(std::string_view piece);
    void clearLog();
    /// Shows what was gathered.
    void flush();
    /// Flushes when something waits and the last flush is long enough ago
    /// that the eye could tell.
    void flushIfDue();
    bool hasPending() const { return shownBytes < bytes.size(); }
    /// Appends a whole line that is not part of the run's log (a notice).
    void appendNoticeLine(std::string_view line);

    /// Scrolls to the last line, as the log does after every change.
    void scrollToBottom();
    /// Puts the caret at the start of the text, which brings the first line into view.
    void moveCaretToStart();

    /// The text shown, each line break a "\n".
    QString toPlainText() const;
    qsizetype lineCount() const { return qsizetype(lineStarts.size()); }
    /// The caret as a position in toPlainText().
    qsizetype caretPosition() const;
    QString selectedText() const;
    void selectAll();
    void copy() const;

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
    void prepareLayout(QTextLayout& layout) const;
    int measureLine(qsizetype line) const;
    int lineHeight() const;
    int visibleLines() const;
    qreal tabStop() const;
    place placeAt(QPoint viewportPoint) const;
    void moveCaret(place to, bool extendSelection);
    void ensureCaretVisible();
    void updateScrollBars();
    void appendShown(std::size_t end);

    // The log's own bytes (UTF-8, CR LF), of which those up to shownBytes are
    // shown, cut into lines at each LF. Lines are decoded only when painted.
    std::string bytes;
    std::size_t shownBytes = 0;
    std::vector<std::size_t> lineStarts{0};
    QElapsedTimer sinceFlush;
    QTimer flushLater; // shows what came outside a run's yields

    // The longest line seen, by characters with tabs expanded, and the widest measured.
    qsizetype widestColumns = 0;
    int widestPixels = 0;

    place caret;
    place anchor;
    bool dragging = false;
};

} // namespace quorba::window
