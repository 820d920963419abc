// The help of one name: the topic table gives the row and the record key,
// the help database the record, the document model the tree; four of its
// sections are rendered.
#include "src/rindex/help_harvest.hpp"

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "marlet/debug_literal.hpp"
#include "marlet/rds.hpp"
#include "orvex-base/log.hpp"
#include "quillon/rds/structured.hpp"
#include "quillon/view/rd_children.hpp"
#include "src/rindex/rd_markdown.hpp"
#include "src/rindex/rd_text.hpp"
#include "src/rindex/rd_usage.hpp"

namespace orvex::rindex {

namespace {

constexpr std::string_view kLogTarget = "orvex::rindex::harvest";

/// The decoder limits of a record read from a bare lazy-load database.
constexpr marlet::DecodeLimits kRecordLimits{
    .max_vector_length = 16'000'000,
    .max_total_elements = 16'000'000,
    .max_references = 8'000'000,
    .max_depth = 5000,
    .native_utf8 = false,
};

/// A section that held a node the renderers do not support, and where.
struct OmittedSection {
  quillon::RdAstPath path;
  std::string_view section;
};

/// The decoded record of `key`, or the display text of why it is not there.
std::expected<marlet::RValue, std::string> read_record(const HelpSource &source,
                                                       std::string_view key) {
  if (const auto *help = std::get_if<marlet::HelpDatabase>(&source.help_database)) {
    auto value = marlet::read_help_topic(*help, key);
    if (!value) {
      return std::unexpected(value.error().message());
    }
    return std::move(*value);
  }
  const auto &database = std::get<marlet::LazyLoadDb>(source.help_database);
  auto record = marlet::read_lazy_load_record(database, key);
  if (!record) {
    return std::unexpected(record.error().message());
  }
  auto value = marlet::decode_rds(record->decompressed, kRecordLimits);
  if (!value) {
    return std::unexpected(value.error().message());
  }
  return std::move(*value);
}

/// The document of `key`, or none after logging why.
std::optional<quillon::RdDocument> read_document(const HelpSource &source, std::string_view key) {
  std::expected<marlet::RValue, std::string> value = read_record(source, key);
  if (value) {
    auto document = quillon::rd_document_from_rds(*value);
    if (document) {
      return std::move(*document);
    }
    value = std::unexpected(document.error().message());
  }
  ORVEX_DEBUG(kLogTarget, "{}: topic {} unavailable: {}", source.data_file,
              marlet::quote_debug(key), value.error());
  return std::nullopt;
}

/// A rendered text, or none when it is empty.
std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

/// Appends the documented arguments of an `\arguments` section.
void append_arguments(const quillon::RdChildItem &section, std::vector<HelpArg> &arguments) {
  std::optional<quillon::RdChildren> children = item_children(section);
  if (!children) {
    return;
  }
  while (std::optional<quillon::RdChildItem> child = quillon::rd_children_next(*children)) {
    if (item_rd_tag(*child) != "\\item") {
      continue;
    }
    std::optional<quillon::RdChildren> parts = item_children(*child);
    if (!parts) {
      continue;
    }
    std::optional<quillon::RdChildItem> first = quillon::rd_children_next(*parts);
    if (!first) {
      continue;
    }
    std::string name = collapse_whitespace(rd_children_markdown(*first));
    if (name.empty()) {
      continue;
    }
    std::string description;
    while (std::optional<quillon::RdChildItem> part = quillon::rd_children_next(*parts)) {
      rd_inline_markdown(*part, description);
    }
    arguments.push_back(HelpArg{std::move(name), markdown_paragraphs(description)});
  }
}

/// Fills `doc` from the four sections of `document` that the index keeps,
/// and `method_lines` with the method lines of its usage.
void read_sections(const HelpSource &source, std::string_view key,
                   const quillon::RdDocument &document, HelpDoc &doc,
                   std::vector<std::size_t> &method_lines) {
  std::vector<OmittedSection> omitted;
  bool arguments_failed = false;
  quillon::RdChildren top = quillon::RdChildren::top_level(document);
  while (std::optional<quillon::RdChildItem> item = quillon::rd_children_next(top)) {
    const std::optional<std::string_view> tag = item_rd_tag(*item);
    std::string_view section;
    if (tag == "\\title") {
      section = "title";
    } else if (tag == "\\description") {
      section = "description";
    } else if (tag == "\\usage") {
      section = "usage";
    } else if (tag == "\\arguments") {
      section = "arguments";
    } else {
      continue;
    }
    std::optional<quillon::RdAstPath> unsupported_at = first_generic_path(*item);
    const bool unsupported = unsupported_at.has_value();
    if (unsupported) {
      omitted.push_back(OmittedSection{std::move(*unsupported_at), section});
    }
    if (section == "title") {
      doc.title =
          unsupported ? std::nullopt : non_empty(collapse_whitespace(rd_children_markdown(*item)));
    } else if (section == "description") {
      doc.description =
          unsupported ? std::nullopt : non_empty(markdown_paragraphs(rd_children_markdown(*item)));
    } else if (section == "usage") {
      std::optional<RenderedUsage> usage = unsupported ? std::nullopt : render_rd_usage(*item);
      doc.usage = usage ? std::optional<std::string>(std::move(usage->text)) : std::nullopt;
      method_lines = usage ? std::move(usage->method_lines) : std::vector<std::size_t>();
    } else if (unsupported) {
      doc.arguments.clear();
      arguments_failed = true;
    } else if (!arguments_failed) {
      append_arguments(*item, doc.arguments);
    }
  }
  for (const OmittedSection &entry : omitted) {
    ORVEX_DEBUG(kLogTarget, "{}: topic {}, omitted {} at {}", source.data_file,
                marlet::quote_debug(key), entry.section, quillon::to_debug_string(entry.path));
  }
}

/// The help of one row of the topic table; the row's title, when it has
/// one, stands for the page's.
HelpPage read_page(const HelpSource &source, const marlet::TopicRow &row) {
  HelpPage page;
  for (const std::optional<std::string> &alias : row.aliases) {
    if (alias) {
      page.aliases.push_back(*alias);
    }
  }
  const std::optional<std::string> key = marlet::topic_record_key(row);
  if (key && !std::holds_alternative<std::monostate>(source.help_database)) {
    if (std::optional<quillon::RdDocument> document = read_document(source, *key)) {
      read_sections(source, *key, *document, page.doc, page.method_lines);
    }
  }
  if (const std::optional<std::string_view> title = row.title.as_text()) {
    page.doc.title = std::string(*title);
  }
  return page;
}

bool has_content(const HelpDoc &doc) {
  return doc.title || doc.description || doc.usage || !doc.arguments.empty();
}

} // namespace

std::optional<HelpDoc> harvest_help_topic(const HelpSource &source, std::string_view alias) {
  if (!source.topics) {
    return std::nullopt;
  }
  const std::optional<std::size_t> row_index = marlet::find_topic_row(*source.topics, alias);
  if (!row_index) {
    return std::nullopt;
  }
  HelpPage page = read_page(source, source.topics->rows[*row_index]);
  if (!has_content(page.doc)) {
    return std::nullopt;
  }
  return std::move(page.doc);
}

std::vector<HelpPage>
harvest_help_pages(const HelpSource &source,
                   const std::function<bool(const marlet::TopicRow &)> &read) {
  std::vector<HelpPage> pages;
  if (!source.topics) {
    return pages;
  }
  for (std::size_t row = 0; row < source.topics->rows.size(); ++row) {
    if (read && !read(source.topics->rows[row])) {
      continue;
    }
    HelpPage page = read_page(source, source.topics->rows[row]);
    page.row = row;
    if (has_content(page.doc)) {
      pages.push_back(std::move(page));
    }
  }
  return pages;
}

} // namespace orvex::rindex
