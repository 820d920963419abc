// The one place where the protocol records are read and written: every
// record's field table is seen here, and `decode` and `encode` of each are
// compiled here once. The headers declare them `extern`, so the server's
// units call these instances instead of compiling the codec again.
#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/diagnostics_traits.hpp"
#include "src/lsp/protocol/editing_traits.hpp"
#include "src/lsp/protocol/edits_traits.hpp"
#include "src/lsp/protocol/hierarchy_traits.hpp"
#include "src/lsp/protocol/markup_traits.hpp"
#include "src/lsp/protocol/navigation_traits.hpp"
#include "src/lsp/protocol/params_traits.hpp"
#include "src/lsp/protocol/server_messages_traits.hpp"
#include "src/lsp/protocol/signature_help_traits.hpp"
#include "src/lsp/protocol/sync_traits.hpp"
#include "src/lsp/protocol/workspace_traits.hpp"

namespace orvex::lsp::protocol {

ORVEX_PROTOCOL_BASIC_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_DIAGNOSTICS_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_EDITING_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_EDITS_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_HIERARCHY_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_MARKUP_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_NAVIGATION_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_PARAMS_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_SERVER_MESSAGES_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_SIGNATURE_HELP_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_SYNC_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)
ORVEX_PROTOCOL_WORKSPACE_CODECS(ORVEX_PROTOCOL_DEFINE_CODEC)

} // namespace orvex::lsp::protocol
