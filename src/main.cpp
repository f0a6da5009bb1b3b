#include "app/run.hpp"

int main(int argc, char** argv) { return korvex::run(argc, argv); }
