#pragma once

#include <QIcon>

namespace quorba::window {

/// The window's own icon: two arrows chasing each other round a page, 32 x 32.
QIcon makeWindowIcon();

} // namespace quorba::window
