// Prints the bundle type the running executable reads from its own marker; the
// stamp test runs stamped copies of it.
#include <iostream>

#include "core/update/bundle_type.hpp"

int main() {
  std::cout << korvex::bundle_type_word(korvex::running_bundle_type()) << "\n";
  return 0;
}
