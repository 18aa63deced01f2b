#pragma once

#include <QIcon>

namespace quorba::window {

/// The window's own icon, two arrows chasing each other round a page, in
/// the sizes of the hicolor theme (16 to 256 pixels).
QIcon makeWindowIcon();

} // namespace quorba::window
