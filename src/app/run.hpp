#pragma once

namespace korvex {

// Starts the program with the entry point's arguments and runs it until its
// window closes; returns the exit status.
int run(int argc, const char* const* argv);

}  // namespace korvex
