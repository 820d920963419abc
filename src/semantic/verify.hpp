// The structural invariants of a model, checked: for tests and fuzzing.
#pragma once

#include <expected>
#include <string>

#include "src/semantic/model.hpp"

namespace orvex::semantic {

/// Checks that the file scope comes first and every other scope's parent
/// before it; that each binding stands once in its scope's list and once
/// under its name in that scope; that the reads of every binding and the
/// bindings of every read mirror each other, ascending, each read's bindings
/// in one scope; and that exactly the bindings some read reaches are used
/// (an interpolated read may mark more). The first breach, in words.
std::expected<void, std::string> verify_model(const SemanticModel &model);

} // namespace orvex::semantic
