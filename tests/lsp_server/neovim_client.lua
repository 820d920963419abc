-- Drives Neovim's own LSP client (0.7) through a short session with
-- `orvex lsp` and writes what it saw to a JSON result file for the C++ test
-- to check: start and initialize, an unknown method on an attached buffer,
-- the requests answered from the text (folds, selection ranges, semantic
-- tokens, colours, links, highlights before and after an edit), hover and
-- signature help, formatting twice, then stop (shutdown and exit) and the
-- server's exit code.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_client.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local orvex = support.orvex
local server_stderr = support.server_stderr
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

-- A fresh log (XDG_CACHE_HOME is the test's own), with everything in it.
vim.lsp.set_log_level('debug')
result.log_path = vim.lsp.get_log_path()

local file = workspace .. '/R/a.R'
vim.fn.mkdir(workspace .. '/R', 'p')
vim.fn.writefile({
  '# one',
  '# two',
  'f <- function(x) {',
  '  x + 1',
  '}',
  'col <- "red"',
  'd <- read.csv("data.csv")',
  'p <- read.csv("/etc/passwd")',
}, file)
vim.fn.writefile({ 'a,b' }, workspace .. '/R/data.csv')
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()

local exited = false
local client_id = vim.lsp.start_client({
  name = 'orvex',
  -- The server's standard error goes to a file of its own, so the test sees
  -- it whole and apart from Neovim's log.
  cmd = { 'sh', '-c', 'exec "$0" lsp 2>"$1"', orvex, server_stderr },
  root_dir = workspace,
  on_exit = function(code, signal)
    result.exit_code = code
    result.exit_signal = signal
    exited = true
  end,
})
if not client_id then
  result.failure = 'the server did not start'
  return finish()
end
step('started')
local client = vim.lsp.get_client_by_id(client_id)
if not vim.wait(10000, function() return client.initialized end, 10) then
  result.failure = 'no initialize reply'
  return finish()
end
step('initialized')
result.offset_encoding = client.offset_encoding
result.position_encoding = client.server_capabilities.positionEncoding
result.server_info = client.server_info or vim.NIL

vim.lsp.buf_attach_client(buffer, client_id)
local answers = vim.lsp.buf_request_sync(buffer, 'orvex/unknownMethod', { x = 1 }, 10000)
local answer = answers and answers[client_id]
if not answer then
  result.failure = 'no answer to the unknown method'
  return finish()
end
step('answered')
result.unknown_error = answer.error or vim.NIL
result.unknown_result = answer.result or vim.NIL

-- The requests answered from the text; Neovim 0.7 shows none of them, so
-- they are asked for directly.
local document = { uri = vim.uri_from_bufnr(buffer) }
local function ask(method, params)
  params.textDocument = document
  local replies = vim.lsp.buf_request_sync(buffer, method, params, 10000)
  local reply = replies and replies[client_id]
  if not reply then
    result.failure = 'no answer to ' .. method
    return nil
  end
  return reply.error or reply.result or vim.NIL
end
local text_answers = {}
text_answers.folds = ask('textDocument/foldingRange', {})
text_answers.selection = ask('textDocument/selectionRange',
  { positions = { { line = 3, character = 2 } } })
text_answers.tokens = ask('textDocument/semanticTokens/full', {})
text_answers.colors = ask('textDocument/documentColor', {})
text_answers.links = ask('textDocument/documentLink', {})
text_answers.highlights = ask('textDocument/documentHighlight',
  { position = { line = 3, character = 2 } })
-- An edit: the parameter is now also read on a new line, and the next
-- highlight sees it.
vim.api.nvim_buf_set_lines(buffer, 4, 4, false, { '  x' })
text_answers.highlights_after_edit = ask('textDocument/documentHighlight',
  { position = { line = 3, character = 2 } })
if result.failure then
  return finish()
end
result.text_answers = text_answers
step('text requests')

-- Hover and signature help on a file that attaches stats, from the index
-- the test built into its cache directory. The index is installed when the
-- server first takes a document in, so hover is asked until it answers.
local help_file = workspace .. '/help.R'
vim.fn.writefile({ 'library(stats)', 'y <- median(1:3)', 'mean(y, )' }, help_file)
vim.cmd('edit ' .. vim.fn.fnameescape(help_file))
local help_buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(help_buffer, client_id)
local function ask(method, line, character)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(help_buffer) },
    position = { line = line, character = character },
  }
  local replies = vim.lsp.buf_request_sync(help_buffer, method, params, 10000)
  local reply = replies and replies[client_id]
  return reply and reply.result
end
local hover
vim.wait(10000, function()
  hover = ask('textDocument/hover', 1, 7)
  return hover ~= nil
end, 50)
result.hover = hover and hover.contents.value or vim.NIL
local signature = ask('textDocument/signatureHelp', 2, 8)
result.signature_label = signature and signature.signatures[1].label or vim.NIL
result.active_parameter = signature and signature.activeParameter or vim.NIL
step('helped')

-- Formatting: a file with a non-ASCII line and CRLF line endings, formatted
-- twice; the buffer is written back for the test to compare.
local format_file = workspace .. '/format.R'
vim.cmd('edit ' .. vim.fn.fnameescape(format_file))
local format_buffer = vim.api.nvim_get_current_buf()
vim.bo[format_buffer].fileformat = 'dos'
vim.api.nvim_buf_set_lines(format_buffer, 0, -1, false,
  { 'x<-1', 's <- "\195\169t\195\169 \240\159\152\128";t<-2', 'f=function(a){a}' })
vim.lsp.buf_attach_client(format_buffer, client_id)
vim.lsp.buf.formatting_sync(nil, 10000)
local first_tick = vim.api.nvim_buf_get_changedtick(format_buffer)
vim.lsp.buf.formatting_sync(nil, 10000)
result.second_format_changed = vim.api.nvim_buf_get_changedtick(format_buffer) ~= first_tick
vim.cmd('write')
step('formatted')

client.stop()
if not vim.wait(10000, function() return exited end, 10) then
  result.failure = 'the server did not exit'
  return finish()
end
step('stopped')
-- Let the log be written out.
vim.wait(100)
finish()
