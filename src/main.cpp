#include "app/run.hpp"

int main() { return korvex::run(); }
