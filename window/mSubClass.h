#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

namespace quorba::window {

class hotKey;

/// Sees every native event of the application before Qt does and turns the
/// hot key's press into a Sync click; every event goes on to Qt unchanged.
class windowHook : public QAbstractNativeEventFilter {
public:
    windowHook(const hotKey& key, std::function<void()> syncClick);
    ~windowHook() override;

    void hookWindow();
    void unhookWindow();
    bool hooked() const { return installed; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool hookedWindowProc(const QByteArray& eventType, void* message);

    const hotKey& key;
    std::function<void()> cmdSync_Click;
    bool installed = false;
};

} // namespace quorba::window
