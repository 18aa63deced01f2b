/*
 * Turns mouse releases on the frame into a signal with button and modifier bits and a place in
 * twips, and keeps clicks on its labels from reaching it.
 */
#include "window/parameterFrame.h"

#include "window/twips.h"

#include <QMouseEvent>

namespace quorba::window {

namespace {

// One bit for each button, so that a receiver can test with &; further buttons give 0.
int buttonBits(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

// The bits add up: Shift with Ctrl gives 3.
int shiftBits(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

} // namespace

parameterFrame::parameterFrame(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
    // Its right-button release opens the menu; Qt's own context menu must not also.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

// Accepting the press keeps it from passing to the parent and makes Qt deliver the release here.
void parameterFrame::mousePressEvent(QMouseEvent* event) { event->accept(); }

void parameterFrame::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = event->position();
    // At 15 twips a pixel, a release at (10, 4) is reported as (150, 60).
    emit mouseUp(buttonBits(event->button()), shiftBits(event->modifiers()), float(at.x() * twipsPerPixel),
                 float(at.y() * twipsPerPixel));
}

frameLabel::frameLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void frameLabel::setCaption(const QString& text) {
    setText(text);
    // Must follow setText(), as the size hint depends on the new text.
    resize(sizeHint());
}

// An ignored event would go on to the parent, and a right click on a label would count as one on
// the frame.
void frameLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }
void frameLabel::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

} // namespace quorba::window
