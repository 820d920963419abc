// Includes the TOML reader. Distributions ship its umbrella header under
// either name; both declare the same library. It is used header-only, so no
// compile definition or link is needed.
#pragma once

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif
