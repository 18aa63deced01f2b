/*
 * Presents the log view to assistive tools as one read-only text of several lines. Qt calls the
 * registered factory, gets an adapter for the view and reaches its text functions through
 * interface_cast(). The adapter holds no text, caret or selection itself but asks the view at the
 * time of a call, so nothing has to be kept in step. Offsets count the QChars of toPlainText();
 * points and rectangles are exchanged in screen coordinates.
 */
#include "window/logViewAccessible.h"

#include "window/logView.h"

#include <QAccessibleWidget>

namespace quorba::window {

namespace {

class logViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit logViewAccessible(logView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // QAccessibleInterface::textInterface() gets its pointer from here. The cast is needed because
    // the text interface is a second base class, whose address differs from that of the first.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State shown = QAccessibleWidget::state();
        // The role is EditableText, so the state has to say that the text cannot be changed.
        shown.readOnly = true;
        shown.editable = false;
        shown.multiLine = true;
        shown.selectableText = true;
        return shown;
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? view()->toPlainText() : QAccessibleWidget::text(kind);
    }

    // Selection: at most one, from the anchor to the caret.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Both offsets are already 0 here, so a wrong index or a missing selection yields an empty
        // range.
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = int(std::min(view()->anchorPosition(), view()->caretPosition()));
        *endOffset = int(std::max(view()->anchorPosition(), view()->caretPosition()));
    }
    int selectionCount() const override { return view()->anchorPosition() != view()->caretPosition() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override {
        // Collapses the selection onto the caret, which therefore stays where it is.
        if (selectionIndex == 0)
            view()->select(view()->caretPosition(), view()->caretPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            view()->select(startOffset, endOffset);
    }

    int cursorPosition() const override { return int(view()->caretPosition()); }
    void setCursorPosition(int position) override { view()->select(position, position); }

    QString text(int startOffset, int endOffset) const override {
        return view()->toPlainText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->toPlainText().size()); }

    QRect characterRect(int offset) const override {
        const QRect inView = view()->characterRect(offset);
        return QRect(view()->mapToGlobal(inView.topLeft()), inView.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint inView = view()->mapFromGlobal(point);
        return view()->rect().contains(inView) ? int(view()->positionAt(inView)) : -1;
    }

    void scrollToSubstring(int startIndex, int endIndex) override {
        // Selecting moves anchor and caret, so both are kept first and put back in that order,
        // which preserves the direction of a backward selection.
        const qsizetype anchor = view()->anchorPosition();
        const qsizetype caret = view()->caretPosition();
        view()->select(startIndex, endIndex); // brings it into view
        view()->select(anchor, caret);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    logView* view() const { return static_cast<logView*>(widget()); }
};

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    // For another class nullptr lets Qt go on to other factories. An interface returned from here
    // belongs to Qt's accessibility cache, which deletes it.
    if (className != QLatin1String(logView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<logView*>(object);
    return view ? new logViewAccessible(view) : nullptr;
}

} // namespace

void installLogViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    (void)installed;
}

} // namespace quorba::window
