#include "src/project_graph/source_renames.hpp"

#include <map>
#include <optional>
#include <set>

#include "orvex-base/utf8.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project/source_edges.hpp"
#include "src/project_graph/project_queries.hpp"

namespace orvex::project_graph {

namespace {

using incremental::SourceFile;

struct Rename {
  Path from;
  Path to;
  bool used = false;
};

// `path` below `ancestor` (which it strictly starts with) moved below
// `destination`.
Path moved_below(const Path &path, const Path &ancestor, const Path &destination) {
  const std::vector<std::string_view> parts = path.components();
  Path moved = destination;
  for (std::size_t i = ancestor.components().size(); i < parts.size(); ++i) {
    moved = moved.join(Path(parts[i]));
  }
  return moved;
}

bool is_proper_ancestor(const Path &ancestor, const Path &path) {
  return path.starts_with(ancestor) && path.components().size() > ancestor.components().size();
}

// Where each known file ends up. A file below a renamed directory moves
// with the innermost one (of equally deep ones, the later in the request);
// a rename that moved no known file that way is recorded as given, which
// is how renamed files themselves are recorded.
std::map<Path, Path> build_move_map(std::vector<Rename> &renames,
                                    const std::vector<Path> &known_files) {
  std::map<Path, Path> moves;
  for (const Path &file : known_files) {
    Rename *innermost = nullptr;
    std::size_t depth = 0;
    for (Rename &rename : renames) {
      if (!is_proper_ancestor(rename.from, file)) {
        continue;
      }
      const std::size_t components = rename.from.components().size();
      if (innermost == nullptr || components >= depth) {
        innermost = &rename;
        depth = components;
      }
    }
    if (innermost != nullptr) {
      moves.insert_or_assign(file, moved_below(file, innermost->from, innermost->to));
      innermost->used = true;
    }
  }
  for (const Rename &rename : renames) {
    if (!rename.used) {
      moves.insert_or_assign(rename.from, rename.to);
    }
  }
  return moves;
}

const Path &moved_to(const std::map<Path, Path> &moves, const Path &path) {
  const auto found = moves.find(path);
  return found == moves.end() ? path : found->second;
}

// The new text of one literal of a file whose new directory is
// `new_directory`, or none when the literal stays valid or cannot be
// rewritten safely.
std::optional<std::string> rewritten_literal(const IncrementalDb &db,
                                             const project::source::SourceCallSite &site,
                                             const std::optional<Path> &new_directory,
                                             const std::map<Path, Path> &moves) {
  const Path target = db.normalize_path(site.target);
  const Path &target_after = moved_to(moves, target);

  std::optional<Path> points_to;
  if (!site.relative) {
    points_to = db.normalize_path(Path(site.literal));
  } else if (new_directory) {
    points_to = db.normalize_path(new_directory->join(Path(site.literal)));
  }
  if (points_to == target_after) {
    return std::nullopt;
  }

  std::optional<Path> written;
  if (site.relative && new_directory) {
    written = project::source::relative_source_path(*new_directory, target_after);
  }
  const std::string text = path_to_forward_slashes(written ? *written : target_after);
  // A quote inside would end the token early; escaping it would change
  // how the literal reads, so the literal is left as it is.
  if (text == site.literal || text.find(site.quote) != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

} // namespace

std::string path_to_forward_slashes(const Path &path) {
  std::string_view text = path.str();
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const std::optional<utf8::Decoded> decoded = utf8::decode(text);
    if (!decoded) {
      utf8::append(result, U'\uFFFD');
      text.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = text.substr(0, decoded->length);
    if (sequence == "\\") {
      result += '/';
    } else {
      result += sequence;
    }
    text.remove_prefix(decoded->length);
  }
  return result;
}

std::vector<SourcePathEdit>
source_path_edits_for_renames(IncrementalDb &db,
                              const std::vector<std::pair<Path, Path>> &renames) {
  const std::vector<SourceFile> *members = db.workspace_members();
  if (members == nullptr) {
    return {};
  }
  const ReverseSources &reverse = reverse_source_edges(db);

  // The known files: the members, then the files some member sources.
  std::vector<Path> known_files;
  std::vector<std::pair<Path, Path>> member_paths; // (normalised, as held)
  for (const SourceFile member : *members) {
    if (const std::optional<Path> &path = db.source_path(member)) {
      member_paths.emplace_back(db.normalize_path(*path), *path);
      known_files.push_back(member_paths.back().first);
    }
  }
  for (const auto &[sourced, sourcers] : reverse.sourced_by) {
    known_files.push_back(db.normalize_path(sourced));
  }

  std::vector<Rename> effective;
  for (const auto &[from, to] : renames) {
    Rename rename{db.normalize_path(from), db.normalize_path(to)};
    if (rename.from != rename.to) {
      effective.push_back(std::move(rename));
    }
  }
  if (effective.empty()) {
    return {};
  }
  const std::map<Path, Path> moves = build_move_map(effective, known_files);

  std::set<Path> affected;
  for (const auto &[sourced, sourcers] : reverse.sourced_by) {
    if (moves.contains(db.normalize_path(sourced))) {
      affected.insert(sourcers.begin(), sourcers.end());
    }
  }
  for (const auto &[normalised, path] : member_paths) {
    if (moves.contains(normalised)) {
      affected.insert(path);
    }
  }

  std::vector<SourcePathEdit> edits;
  for (const Path &path : affected) {
    const std::optional<SourceFile> file = db.source_file_for_path(path);
    if (!file) {
      continue;
    }
    const incremental::ParsedDocument &document = incremental::parsed_document(db, *file);
    const std::optional<Path> new_directory = moved_to(moves, db.normalize_path(path)).parent();
    for (const project::source::SourceCallSite &site :
         project::source::source_call_sites(document.root(), path.parent())) {
      if (std::optional<std::string> text = rewritten_literal(db, site, new_directory, moves)) {
        edits.push_back(SourcePathEdit{path, site.span, site.quote + *text + site.quote});
      }
    }
  }
  return edits;
}

} // namespace orvex::project_graph
