/*
 * Makes the native style the slash-separated one without drive letters.
 */
#include "model/pathStyle.h"

namespace quorba::model {

PathStyle PathStyle::native() { return posix(); }

} // namespace quorba::model
