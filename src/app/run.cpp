#include "app/run.hpp"

namespace korvex {

int run() { return 0; }

}  // namespace korvex
