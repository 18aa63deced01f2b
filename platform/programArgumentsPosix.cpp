/*
 * Copies the argc words of argv byte for byte, converting nothing.
 */
#include "platform/programArguments.h"

namespace quorba::platform {

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

} // namespace quorba::platform
