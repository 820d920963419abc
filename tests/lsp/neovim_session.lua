-- Drives headless Neovim (0.7) through one scripted session against the
-- recording stand-in server: initialize, open an R file with DOS line
-- endings, edit it incrementally with non-ASCII text, send the requests of
-- the usual editor features, close the file and shut down.
--
--   STAND_IN=build/tests/lsp_recording_stand_in RECORDING=out.jsonl \
--     WORKSPACE=/tmp/ws [BUFFERS=buffers.json] \
--     nvim --headless -u NONE -c 'luafile tests/lsp/neovim_session.lua'
--
-- With BUFFERS set, the buffer's text after the open and after each edit is
-- written there too, as a JSON array of {version, text}: the text the
-- server must hold once it has applied the changes up to that version.
local stand_in = assert(os.getenv('STAND_IN'), 'STAND_IN is not set')
local recording = assert(os.getenv('RECORDING'), 'RECORDING is not set')
local workspace = assert(os.getenv('WORKSPACE'), 'WORKSPACE is not set')
local buffers_out = os.getenv('BUFFERS')

local function fail(message)
  io.stderr:write('neovim session: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local file = workspace .. '/R/session.R'
vim.fn.mkdir(workspace .. '/R', 'p')
local lines = { 'f <- function(x, y = 1) {', '  x + y', '}', 'f(2)' }
vim.fn.writefile(lines, file)

vim.cmd('edit ' .. vim.fn.fnameescape(file))
vim.bo.fileformat = 'dos'
vim.bo.filetype = 'r'
local buffer = vim.api.nvim_get_current_buf()

local client_id = vim.lsp.start_client({
  name = 'orvex-stand-in',
  cmd = { stand_in, recording },
  root_dir = workspace,
  workspace_folders = { { uri = vim.uri_from_fname(workspace), name = 'ws' } },
  flags = { debounce_text_changes = 0, allow_incremental_sync = true },
  settings = { orvex = { lineWidth = 80 } },
  handlers = {
    -- Null answers make the default handlers print; keep the run quiet.
    ['textDocument/hover'] = function() end,
    ['textDocument/signatureHelp'] = function() end,
  },
})
if not client_id then
  fail('the stand-in did not start')
end
vim.lsp.buf_attach_client(buffer, client_id)
local client = vim.lsp.get_client_by_id(client_id)
if not vim.wait(5000, function() return client.initialized end, 10) then
  fail('no initialize reply')
end

-- The buffer as the client sends it whole: its lines joined by the DOS
-- line ending, and one more after the last line when 'eol' is set.
local snapshots = {}
local function snapshot()
  local text = table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, true), '\r\n')
  if vim.bo[buffer].eol then
    text = text .. '\r\n'
  end
  table.insert(snapshots, { version = vim.lsp.util.buf_versions[buffer], text = text })
end
snapshot()

-- What editor setups send right after start-up with the client's settings.
client.notify('workspace/didChangeConfiguration', { settings = client.config.settings })

-- Incremental changes: a non-ASCII comment on a new line, a replacement in
-- the middle of a line, a deletion, all in a buffer with CRLF endings.
vim.api.nvim_buf_set_lines(buffer, 1, 1, false, { '  # größe — ünïcode 😀' })
snapshot()
-- Appending after the emoji: the client counts the column in UTF-16.
local emoji_line = vim.api.nvim_buf_get_lines(buffer, 1, 2, false)[1]
vim.api.nvim_buf_set_text(buffer, 1, #emoji_line, 1, #emoji_line, { ' é' })
snapshot()
vim.api.nvim_buf_set_text(buffer, 2, 2, 2, 3, { 'x2' })
snapshot()
vim.api.nvim_buf_set_text(buffer, 4, 0, 4, 1, { 'g' })
snapshot()
vim.api.nvim_buf_set_lines(buffer, 4, 5, false, {})
snapshot()
vim.api.nvim_buf_set_lines(buffer, -1, -1, false, { 'f(' })
snapshot()
vim.wait(200)
if buffers_out then
  vim.fn.writefile({ vim.fn.json_encode(snapshots) }, buffers_out, 'b')
end

local pending = 0
local function request(method, params)
  pending = pending + 1
  client.request(method, params, function() pending = pending - 1 end, buffer)
end
local function settle()
  vim.wait(2000, function() return pending == 0 end, 10)
  vim.wait(100)
end

vim.api.nvim_win_set_cursor(0, { 1, 0 })
vim.lsp.buf.hover()
vim.lsp.buf.definition()
vim.lsp.buf.references({ includeDeclaration = true })
vim.lsp.buf.document_highlight()
vim.lsp.buf.signature_help()
settle()
-- rename asks prepareRename first; with a null answer it stops, so the
-- rename request itself is sent as Neovim would after a prepare.
vim.lsp.buf.rename('g')
settle()
local at = vim.lsp.util.make_position_params()
at.newName = 'g'
request('textDocument/rename', at)
vim.lsp.buf.formatting()
vim.lsp.buf.range_formatting({}, { 1, 0 }, { 2, 0 })
settle()
-- Completion as omnifunc asks for it, and a resolve of one item.
request('textDocument/completion', vim.lsp.util.make_position_params())
request('completionItem/resolve', { label = 'function', kind = 3, data = { k = 'Bare' } })
vim.lsp.buf.code_action()
vim.lsp.buf.range_code_action({}, { 1, 0 }, { 2, 0 })
vim.lsp.buf.document_symbol()
vim.lsp.buf.workspace_symbol('f')
settle()
-- A request withdrawn at once, and a workspace folder added.
local _, cancelled = client.request('textDocument/hover', vim.lsp.util.make_position_params(),
  function() end, buffer)
client.cancel_request(cancelled)
vim.lsp.buf.add_workspace_folder(workspace .. '/R')
settle()

vim.cmd('bwipeout!')
vim.wait(200)
client.stop()
vim.wait(3000, function() return client.is_stopped() end, 10)
vim.wait(200)
vim.cmd('qall!')
