// Prints the path of a handler through the consumer's shared library.
#include <cstdio>

#include "handler_path.h"

int main() {
  std::printf("%s\n",
              HandlerPath(R"({"metadata":{"name":"slack","namespace":"ops"},"type":"pipe","command":"notify-slack"})")
                  .c_str());
}
