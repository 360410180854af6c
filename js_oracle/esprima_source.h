// The source text of the embedded JavaScript parser (esprima), UTF-8, generated
// at build time from the installed file by embed.cmake.
#pragma once

#include <cstddef>

namespace korvo::js::oracle {

extern const unsigned char kEsprimaSource[];
extern const std::size_t kEsprimaSourceSize;

}  // namespace korvo::js::oracle
