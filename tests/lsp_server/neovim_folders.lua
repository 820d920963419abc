-- Drives Neovim's own LSP client (0.7) through workspace folders: the open
-- file defines a function that only a script of a second folder uses (it
-- sources the file); adding that folder takes the definition's
-- `unused-binding` finding away, removing it brings it back.
-- Writes what it saw to a JSON result file for the C++ test.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_folders.lua
local orvex = assert(os.getenv('ORVEX'), 'ORVEX is not set')
local server_stderr = assert(os.getenv('SERVER_STDERR'), 'SERVER_STDERR is not set')
local result_path = assert(os.getenv('RESULT'), 'RESULT is not set')
local workspace = assert(os.getenv('WORKSPACE'), 'WORKSPACE is not set')

local result = { steps = {} }
local function finish()
  local file = assert(io.open(result_path, 'w'))
  file:write(vim.fn.json_encode(result))
  file:close()
  vim.cmd('qall!')
end
local function step(name)
  table.insert(result.steps, name)
end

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

local exited = false
local client_id = vim.lsp.start_client({
  name = 'orvex',
  cmd = { 'sh', '-c', 'exec "$0" lsp 2>"$1"', orvex, server_stderr },
  root_dir = shared,
  workspace_folders = { { uri = vim.uri_from_fname(shared), name = 'shared' } },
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
local client = vim.lsp.get_client_by_id(client_id)
if not vim.wait(10000, function() return client.initialized end, 10) then
  result.failure = 'no initialize reply'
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

client.stop()
if not vim.wait(10000, function() return exited end, 10) then
  result.failure = 'the server did not exit'
  return finish()
end
step('stopped')
vim.wait(100)
finish()
