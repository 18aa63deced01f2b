#pragma once

#include <QFrame>
#include <QLabel>

#include <functional>

namespace quorba::window {

/// Frame1: tells of a mouse button released over its own surface, with the
/// button bits (1 left, 2 right, 4 middle), the shift bits and the place in
/// twips.
class parameterFrame : public QFrame {
    Q_OBJECT
public:
    explicit parameterFrame(QWidget* parent = nullptr);

signals:
    void mouseUp(int Button, int Shift, float X, float Y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

/// A label that sizes itself to its text and keeps mouse clicks to itself,
/// so a release over it never reaches the frame below.
class frameLabel : public QLabel {
    Q_OBJECT
public:
    explicit frameLabel(const QString& text, QWidget* parent = nullptr);

    /// Sets the caption and sizes the label to it.
    void setCaption(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace quorba::window
