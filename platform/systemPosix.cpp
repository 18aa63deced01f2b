#include "platform/system.h"
#include "platform/processPosix.h"
// filled in by its owner
