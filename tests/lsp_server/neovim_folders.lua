-- Drives Neovim's own LSP client (0.7) through workspace folders: the open
-- file defines a function that only a script of a second folder uses (it
-- sources the file); adding that folder takes the definition's
-- `unused-binding` finding away, removing it brings it back.
-- Writes what it saw to a JSON result file for the C++ test.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_folders.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')
result.log_path = vim.lsp.get_log_path()

local shared = workspace .. '/shared'
local user = workspace .. '/user'
vim.fn.mkdir(shared, 'p')
vim.fn.mkdir(user, 'p')
vim.fn.writefile(
  { 'source("../shared/helpers.R")', 'y <- helper_from_elsewhere(1)', 'print(y)' },
  user .. '/script.R')
local file = shared .. '/helpers.R'
vim.fn.writefile({ 'helper_from_elsewhere <- function(x) x + 1' }, file)
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()

local client_id, client = support.start({
  root_dir = shared,
  workspace_folders = { { uri = vim.uri_from_fname(shared), name = 'shared' } },
})
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)

local function unused()
  local n = 0
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    if d.code == 'unused-binding' then n = n + 1 end
  end
  return n
end
local function wait_for(name, condition)
  if not vim.wait(20000, condition, 10) then
    result.failure = 'timed out waiting for ' .. name
    result.codes = vim.tbl_map(function(d) return d.code end, vim.diagnostic.get(buffer))
    return false
  end
  step(name)
  return true
end

if not wait_for('unused', function() return unused() == 1 end) then
  return finish()
end
vim.lsp.buf.add_workspace_folder(user)
if not wait_for('used', function() return unused() == 0 end) then
  return finish()
end
vim.lsp.buf.remove_workspace_folder(user)
if not wait_for('unused again', function() return unused() == 1 end) then
  return finish()
end

support.stop(client)
finish()
