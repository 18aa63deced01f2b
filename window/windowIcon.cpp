#include "window/windowIcon.h"

namespace quorba::window {

QIcon makeWindowIcon() {
    // The same pictures the install puts into the icon theme, built into the
    // module, so the window shows its icon also where it is not installed.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quorba/icons/quorba-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace quorba::window
