-- Drives Neovim's own LSP client (0.7) through the diagnostics of a package
-- file and writes what it saw to a JSON result file for the C++ test: the
-- findings of the opened file (below a line of non-ASCII text), an edit that
-- adds one, its undo, a burst of edits, and the close of the buffer.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_diagnostics.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')
result.log_path = vim.lsp.get_log_path()

vim.fn.mkdir(workspace .. '/R', 'p')
vim.fn.writefile({ 'Package: pkg', 'Version: 0.1.0' }, workspace .. '/DESCRIPTION')
local file = workspace .. '/R/a.R'
vim.fn.writefile({ '# été', 'f <- function(x) { "é😀"; x == NA }' }, file)
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()
local uri = vim.uri_from_bufnr(buffer)

-- Every publication, as the server sent it, by URI.
local published = {}
local default_publish = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, params, ctx, config)
  published[params.uri] = published[params.uri] or {}
  table.insert(published[params.uri], params)
  return default_publish(err, params, ctx, config)
end

local client_id, client = support.start({ root_dir = workspace })
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)
step('attached')

-- The findings shown for the buffer, sorted: code, severity, 0-based line
-- and the byte column Neovim placed them at, from the server's UTF-16
-- column.
local function shown()
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(out, { code = d.code, severity = d.severity, line = d.lnum, byte_col = d.col })
  end
  table.sort(out, function(a, b)
    if a.line ~= b.line then return a.line < b.line end
    return tostring(a.code) < tostring(b.code)
  end)
  return out
end
local function count_code(code)
  local n = 0
  for _, d in ipairs(shown()) do
    if d.code == code then n = n + 1 end
  end
  return n
end
local function wait_for(name, condition)
  if not vim.wait(20000, condition, 10) then
    result.failure = 'timed out waiting for ' .. name
    result.seen = shown()
    return false
  end
  step(name)
  return true
end

if not wait_for('opened', function() return count_code('equals-na') == 1 end) then
  return finish()
end
result.opened = shown()

-- An edit that adds a finding shows it; its undo takes it away.
vim.api.nvim_buf_set_lines(buffer, 2, 2, false, { 'g <- function(y) y == NA' })
if not wait_for('added', function() return count_code('equals-na') == 2 end) then
  return finish()
end
result.added = shown()
vim.cmd('undo')
if not wait_for('undone', function()
  return count_code('equals-na') == 1 and vim.api.nvim_buf_line_count(buffer) == 2
end) then
  return finish()
end

-- A burst of edits ends with the findings of the last text.
for i = 1, 20 do
  local line = i == 20 and 'h <- function(z) z == NA' or ('h <- ' .. i)
  vim.api.nvim_buf_set_lines(buffer, 2, i == 1 and 2 or 3, false, { line })
end
local version = vim.lsp.util.buf_versions[buffer]
if not wait_for('burst', function()
  local list = published[uri] or {}
  local last = list[#list]
  return last ~= nil and last.version == version and count_code('equals-na') == 2
end) then
  return finish()
end
result.burst = shown()

-- Closing the buffer clears its findings.
vim.cmd('bwipeout!')
if not wait_for('closed', function()
  local list = published[uri] or {}
  local last = list[#list]
  return last ~= nil and last.version == nil and #last.diagnostics == 0
end) then
  return finish()
end

support.stop(client)
finish()
