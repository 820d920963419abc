-- Drives Neovim's own LSP client (0.7) through navigation in a package of
-- two files: definition of a call jumps to the other file, references list
-- both files, `vim.lsp.buf.rename` asks prepareRename then rename and both
-- buffers change, document and workspace symbols answer.
-- Writes what it saw to a JSON result file for the C++ test.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_navigation.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')
result.log_path = vim.lsp.get_log_path()

local package = workspace .. '/pkg'
vim.fn.mkdir(package .. '/R', 'p')
vim.fn.writefile({ 'Package: navpkg', 'Version: 0.1' }, package .. '/DESCRIPTION')
local a_file = package .. '/R/a.R'
local b_file = package .. '/R/b.R'
vim.fn.writefile({ 'helper <- function(v) {', '  v * 2', '}' }, a_file)
vim.fn.writefile({ 'run <- function(x) {', '  helper(x) + 1', '}' }, b_file)
vim.cmd('edit ' .. vim.fn.fnameescape(b_file))
local b_buffer = vim.api.nvim_get_current_buf()

local client_id, client = support.start({
  root_dir = package,
  workspace_folders = { { uri = vim.uri_from_fname(package), name = 'pkg' } },
})
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(b_buffer, client_id)

-- Every request the client sends, in order.
result.requests = {}
local request = client.request
client.request = function(method, ...)
  table.insert(result.requests, method)
  return request(method, ...)
end

local function wait_for(name, condition)
  if not vim.wait(20000, condition, 20) then
    result.failure = 'timed out waiting for ' .. name
    return false
  end
  step(name)
  return true
end

local function first_result(buffer, method, params)
  local answers = vim.lsp.buf_request_sync(buffer, method, params, 5000) or {}
  for _, answer in pairs(answers) do
    if answer.result ~= nil then
      return answer.result
    end
  end
  return nil
end

-- The call of `helper` on line 2 of b.R; the package loads after the
-- handshake, so ask until the definition is the other file's.
vim.api.nvim_win_set_cursor(0, { 2, 3 })
local at_call = vim.lsp.util.make_position_params()
if not wait_for('loaded', function()
  local found = first_result(b_buffer, 'textDocument/definition', at_call)
  if found and found.uri then
    result.definition = found
    return found.uri == vim.uri_from_fname(a_file)
  end
  return false
end) then
  return finish()
end

vim.lsp.buf.definition()
if not wait_for('jumped', function()
  return vim.api.nvim_buf_get_name(0) == a_file
end) then
  return finish()
end
local a_buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(a_buffer, client_id)
result.cursor_after_jump = vim.api.nvim_win_get_cursor(0)

local reference_params = vim.deepcopy(at_call)
reference_params.context = { includeDeclaration = true }
local references = first_result(b_buffer, 'textDocument/references', reference_params) or {}
result.reference_files = {}
for _, location in ipairs(references) do
  table.insert(result.reference_files, vim.fn.fnamemodify(vim.uri_to_fname(location.uri), ':t'))
end
step('referenced')

-- Rename from the definition, the cursor on it after the jump.
result.requests = {}
vim.lsp.buf.rename('new_name')
if not wait_for('renamed', function()
  return vim.api.nvim_buf_get_lines(a_buffer, 0, 1, false)[1]:find('new_name', 1, true) ~= nil
    and vim.api.nvim_buf_get_lines(b_buffer, 1, 2, false)[1]:find('new_name', 1, true) ~= nil
end) then
  result.a_lines = vim.api.nvim_buf_get_lines(a_buffer, 0, -1, false)
  result.b_lines = vim.api.nvim_buf_get_lines(b_buffer, 0, -1, false)
  return finish()
end
result.rename_requests = result.requests
result.a_lines = vim.api.nvim_buf_get_lines(a_buffer, 0, -1, false)
result.b_lines = vim.api.nvim_buf_get_lines(b_buffer, 0, -1, false)

-- Rename again from the call, in the file that does not define it, once
-- the server has both renamed texts: Neovim sends a buffer's changes late,
-- before a request on that buffer, so ask until the call's definition is
-- a.R's `new_name`.
vim.api.nvim_set_current_buf(b_buffer)
vim.api.nvim_win_set_cursor(0, { 2, 3 })
local at_renamed_call = vim.lsp.util.make_position_params()
if not wait_for('renamed texts', function()
  local found = first_result(b_buffer, 'textDocument/definition', at_renamed_call)
  return found ~= nil and found.uri == vim.uri_from_fname(a_file)
end) then
  return finish()
end
vim.lsp.buf.rename('final_name')
if not wait_for('renamed from the call', function()
  return vim.api.nvim_buf_get_lines(a_buffer, 0, 1, false)[1]:find('final_name', 1, true) ~= nil
    and vim.api.nvim_buf_get_lines(b_buffer, 1, 2, false)[1]:find('final_name', 1, true) ~= nil
end) then
  result.a_lines = vim.api.nvim_buf_get_lines(a_buffer, 0, -1, false)
  result.b_lines = vim.api.nvim_buf_get_lines(b_buffer, 0, -1, false)
  return finish()
end
result.a_lines_after_call_rename = vim.api.nvim_buf_get_lines(a_buffer, 0, -1, false)
result.b_lines_after_call_rename = vim.api.nvim_buf_get_lines(b_buffer, 0, -1, false)

local symbols = first_result(b_buffer, 'textDocument/documentSymbol',
  { textDocument = vim.lsp.util.make_text_document_params(b_buffer) }) or {}
result.document_symbols = vim.tbl_map(function(s) return s.name end, symbols)
local matches = first_result(b_buffer, 'workspace/symbol', { query = 'run' }) or {}
result.workspace_symbols = vim.tbl_map(function(s) return s.name end, matches)
step('symbols')

support.stop(client)
finish()
