#pragma once

namespace korvex {

// Starts the program and runs it until its window closes; returns the exit status.
int run();

}  // namespace korvex
