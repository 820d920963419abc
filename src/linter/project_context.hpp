// What the rules of one R file know of the rest of the project: pointers to
// facts that the project-wide queries own. The lint entries build it; the
// rules read it through their context.
#pragma once

#include "src/project/roxygen_topics.hpp"

namespace orvex::project_graph {
struct Visibility;
struct ExternalResolution;
struct PackagePromises;
} // namespace orvex::project_graph

namespace orvex::project::description {
struct DescriptionFacts;
} // namespace orvex::project::description

namespace orvex::project::globals {
struct GlobalDeclarations;
} // namespace orvex::project::globals

namespace orvex::linter {

/// What the rules of one R file know of the rest of the project. Every part
/// is absent when a text is linted without a project.
struct ProjectContext {
  const project_graph::Visibility *visibility = nullptr;
  /// Present only when the database has a library index holding at least
  /// one package.
  const project_graph::ExternalResolution *resolution = nullptr;
  /// What the functions of the file's package do with their parameters,
  /// for a file directly in a package's `R/` with a project, index or
  /// not (the resolution carries the same object).
  const project_graph::PackagePromises *package_promises = nullptr;
  /// The facts of the package enclosing the file.
  const project::description::DescriptionFacts *description_facts = nullptr;
  /// The facts of the DESCRIPTION of the package that encloses the file,
  /// with a project or without one (the loader registers it for a text
  /// linted alone): the package name and version floors rules read. The
  /// same as `description_facts` whenever that is present.
  const project::description::DescriptionFacts *enclosing_package = nullptr;
  /// The roxygen topics of the package enclosing the file.
  const project::roxygen::RoxygenTopics *roxygen_topics = nullptr;
  /// Whether an installed-package index with at least one package was
  /// loaded: without one, a name can be neither proved undefined nor
  /// proved provided.
  bool package_index_loaded = false;
  /// The `globalVariables()` declarations of the file itself, as the
  /// database keeps them for its tree; absent, the rules collect them.
  const project::globals::GlobalDeclarations *file_globals = nullptr;
};

} // namespace orvex::linter
