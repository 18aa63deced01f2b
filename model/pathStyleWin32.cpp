/*
 * Makes the native style the backslash-separated one with drive letters.
 */
#include "model/pathStyle.h"

namespace quorba::model {

PathStyle PathStyle::native() { return windows(); }

} // namespace quorba::model
