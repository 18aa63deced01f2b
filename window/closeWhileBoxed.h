#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

namespace quorba::window {

/// Qt drops the window manager's close of a window that a modal box blocks.
/// While one lives, this sees such a close first and tells of it, so that
/// the window can close once the box is answered.
class closeWhileBoxed final : public QAbstractNativeEventFilter {
public:
    closeWhileBoxed(const QWidget& window, std::function<void()> closeAsked);
    ~closeWhileBoxed() override;
    closeWhileBoxed(const closeWhileBoxed&) = delete;
    closeWhileBoxed& operator=(const closeWhileBoxed&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    const QWidget& blocked;
    std::function<void()> asked;
};

} // namespace quorba::window
