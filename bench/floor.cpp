// The floor of bench/plugin.sh: the least a C++ program can do for the plugin's I/O. It reads standard
// input to its end and prints two lines, and does nothing with the event.
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::cout << "hello world: " << (argc > 2 ? argv[2] : "") << '\n';
  std::cout << "Event Key: " << input.size() << '\n';
  return 0;
}
