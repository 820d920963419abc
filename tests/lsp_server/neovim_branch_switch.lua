-- Drives Neovim's own LSP client (0.7), which registers no file watchers
-- and sends no watched-file events, through a branch switch under an open
-- package: the closed files are rewritten with their lines shifted and a
-- new file comes, then definition, workspace symbols and a rename (which
-- Neovim applies to the closed files by loading them from disk) must all
-- see the new texts.
-- Writes what it saw to a JSON result file for the C++ test.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_branch_switch.lua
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
vim.fn.writefile({ 'Package: branches', 'Version: 0.1' }, package .. '/DESCRIPTION')
local defs_file = package .. '/R/defs.R'
local uses_file = package .. '/R/uses.R'
local main_file = package .. '/R/main.R'
local extra_file = package .. '/R/extra.R'
vim.fn.writefile({ 'duplicate_names <- function(x) {', '  x[duplicated(x)]', '}' }, defs_file)
vim.fn.writefile({
  'count_duplicates <- function(v) {',
  '  length(duplicate_names(v))',
  '}',
  'first_duplicate <- function(v) duplicate_names(v)[1]',
}, uses_file)
vim.fn.writefile({ 'report <- function(v) {', '  duplicate_names(v)', '}' }, main_file)
vim.cmd('edit ' .. vim.fn.fnameescape(main_file))
local main_buffer = vim.api.nvim_get_current_buf()

local client_id, client = support.start({
  root_dir = package,
  workspace_folders = { { uri = vim.uri_from_fname(package), name = 'pkg' } },
})
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(main_buffer, client_id)

local function wait_for(name, condition)
  if not vim.wait(20000, condition, 20) then
    result.failure = 'timed out waiting for ' .. name
    return false
  end
  step(name)
  return true
end

local function first_result(method, params)
  local answers = vim.lsp.buf_request_sync(main_buffer, method, params, 5000) or {}
  for _, answer in pairs(answers) do
    if answer.result ~= nil then
      return answer.result
    end
  end
  return nil
end

vim.api.nvim_win_set_cursor(0, { 2, 4 })
local at_call = vim.lsp.util.make_position_params()
if not wait_for('loaded', function()
  local found = first_result('textDocument/definition', at_call)
  return found ~= nil and found.uri == vim.uri_from_fname(defs_file)
end) then
  return finish()
end

-- The other branch, as a checkout writes it: each file replaced by a new
-- one, lines shifted and indented, and a file that was not there.
os.remove(defs_file)
vim.fn.writefile({
  '# Helpers for duplicates.',
  '',
  "#' Duplicated names",
  'duplicate_names <- function(x) {',
  '  x[duplicated(x)]',
  '}',
}, defs_file)
os.remove(uses_file)
vim.fn.writefile({
  '# Counting.',
  'count_duplicates <- function(v) {',
  '      length(duplicate_names(v))',
  '}',
  'first_duplicate <- function(v) {',
  '  duplicate_names(v)[1]',
  '}',
}, uses_file)
vim.fn.writefile({ 'extra_branch_fn <- function() 1' }, extra_file)
step('switched')

result.definition = first_result('textDocument/definition', at_call)
if not wait_for('new file seen', function()
  local found = first_result('workspace/symbol', { query = 'extra_branch_fn' }) or {}
  return #found == 1
end) then
  return finish()
end
local symbols = first_result('workspace/symbol', { query = 'duplicate_names' }) or {}
result.symbol_lines = vim.tbl_map(function(s) return s.location.range.start.line end, symbols)

vim.lsp.buf.rename('repeated_names')
if not wait_for('renamed', function()
  return vim.api.nvim_buf_get_lines(main_buffer, 1, 2, false)[1]:find('repeated_names', 1, true)
    ~= nil
end) then
  return finish()
end
result.defs_lines = vim.api.nvim_buf_get_lines(vim.fn.bufnr(defs_file), 0, -1, false)
result.uses_lines = vim.api.nvim_buf_get_lines(vim.fn.bufnr(uses_file), 0, -1, false)
result.main_lines = vim.api.nvim_buf_get_lines(main_buffer, 0, -1, false)

support.stop(client)
finish()
