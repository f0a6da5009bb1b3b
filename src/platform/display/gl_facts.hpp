#pragma once

#include <string>

#include "core/config/compositing_choice.hpp"

namespace korvex {

// Reads the facts that decide the web view's compositing: the Mesa and WebKit
// variables, and whether a render node in `dri_directory` opens for reading and
// writing (as a GL driver needs). A few system calls; no GL is loaded.
[[nodiscard]] GlFacts read_gl_facts(const std::string& dri_directory = "/dev/dri");

}  // namespace korvex
