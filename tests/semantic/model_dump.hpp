// A compact text of a model for tests to compare: one line per scope,
// binding and read, then the package lists.
//
//   scope 1 function 5..20 in 0
//   binding 0 a parameter in 1 at 14..15 used
//   binding 1 total assignment in 0 at 30..35 loop 25..60
//   read 0 a in 1 at 18..19 -> 0
//   read 1 y in 0 at 40..41 nse deferred -> none
//   interpolated name in 0 at 12..20 callee glue / unresolved y
//   used pkg / qualified f / attached dplyr at 8..13 / dynamic
#pragma once

#include <string>

#include "src/semantic/model.hpp"

namespace orvex::semantic::testing {

inline std::string span_text(cst::TextSpan span) {
  return std::to_string(span.start) + ".." + std::to_string(span.end);
}

inline std::string dump_model(const SemanticModel &model) {
  static constexpr const char *kBindingKinds[] = {"assignment", "parameter", "for", "super"};
  std::string out;
  for (std::size_t s = 0; s < model.scopes().size(); ++s) {
    const Scope &scope = model.scopes()[s];
    out += "scope " + std::to_string(s) +
           (scope.kind == ScopeKind::File ? " file " : " function ") + span_text(scope.range);
    if (scope.parent) {
      out += " in " + std::to_string(*scope.parent);
    }
    out += "\n";
  }
  for (std::size_t b = 0; b < model.bindings().size(); ++b) {
    const Binding &binding = model.bindings()[b];
    out += "binding " + std::to_string(b) + " " + std::string(model.name(binding.name)) + " " +
           kBindingKinds[static_cast<int>(binding.kind)] + " in " + std::to_string(binding.scope) +
           " at " + span_text(binding.range);
    if (binding.enclosing_loop) {
      out += " loop " + span_text(*binding.enclosing_loop);
    }
    if (binding.used) {
      out += " used";
    }
    out += "\n";
  }
  for (std::size_t r = 0; r < model.reads().size(); ++r) {
    const NameRead &read = model.reads()[r];
    out += "read " + std::to_string(r) + " " + std::string(model.name(read.name)) + " in " +
           std::to_string(read.scope) + " at " + span_text(read.range);
    if (read.non_standard) {
      out += " nse";
    }
    if (read.deferred) {
      out += " deferred";
    }
    out += " ->";
    const auto bindings = model.read_bindings(static_cast<ReadId>(r));
    if (bindings.empty()) {
      out += " none";
    }
    for (const BindingId id : bindings) {
      out += " " + std::to_string(id);
    }
    out += "\n";
  }
  for (const InterpolatedRead &read : model.interpolated_reads()) {
    out += "interpolated " + std::string(model.name(read.name)) + " in " +
           std::to_string(read.scope) + " at " + span_text(read.range);
    if (read.callee) {
      out += " callee " + std::string(model.name(*read.callee));
    }
    if (read.deferred) {
      out += " deferred";
    }
    out += "\n";
  }
  for (const NameId name : model.unresolved_interpolated_names()) {
    out += "unresolved " + std::string(model.name(name)) + "\n";
  }
  for (const AttachedPackage &package : model.attached_packages()) {
    out += "attached " + std::string(model.name(package.name)) + " at " + span_text(package.range) +
           "\n";
  }
  for (const NameId name : model.used_packages()) {
    out += "used " + std::string(model.name(name)) + "\n";
  }
  for (const NameId name : model.qualified_names()) {
    out += "qualified " + std::string(model.name(name)) + "\n";
  }
  if (model.dynamic_environment()) {
    out += "dynamic\n";
  }
  return out;
}

} // namespace orvex::semantic::testing
