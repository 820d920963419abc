-- What the Neovim scripts of these tests share: the environment the C++
-- test sets, the result table and its file, and the start of the server
-- through Neovim's own LSP client (0.7).
--
--   local support = dofile(<this directory> .. 'neovim_support.lua')
local M = {}

M.orvex = assert(os.getenv('ORVEX'), 'ORVEX is not set')
M.server_stderr = assert(os.getenv('SERVER_STDERR'), 'SERVER_STDERR is not set')
M.result_path = assert(os.getenv('RESULT'), 'RESULT is not set')
M.workspace = assert(os.getenv('WORKSPACE'), 'WORKSPACE is not set')

M.result = { steps = {} }

-- Writes the result file and quits Neovim.
function M.finish()
  local file = assert(io.open(M.result_path, 'w'))
  file:write(vim.fn.json_encode(M.result))
  file:close()
  vim.cmd('qall!')
end

function M.step(name)
  table.insert(M.result.steps, name)
end

-- Starts `orvex lsp` (its standard error to a file of its own, so the test
-- sees it whole) with `config` added to the client's configuration, and
-- waits for the handshake. Returns the client id and the client, or nil
-- after recording the failure.
function M.start(config)
  local options = vim.tbl_extend('force', {
    name = 'orvex',
    cmd = { 'sh', '-c', 'exec "$0" lsp 2>"$1"', M.orvex, M.server_stderr },
    on_exit = function(code, signal)
      M.result.exit_code = code
      M.result.exit_signal = signal
      M.exited = true
    end,
  }, config)
  local client_id = vim.lsp.start_client(options)
  if not client_id then
    M.result.failure = 'the server did not start'
    return nil
  end
  local client = vim.lsp.get_client_by_id(client_id)
  if not vim.wait(10000, function() return client.initialized end, 10) then
    M.result.failure = 'no initialize reply'
    return nil
  end
  return client_id, client
end

-- Stops the client (shutdown and exit) and waits for the server to end.
function M.stop(client)
  client.stop()
  if not vim.wait(10000, function() return M.exited end, 10) then
    M.result.failure = 'the server did not exit'
    return false
  end
  M.step('stopped')
  -- Let the log be written out.
  vim.wait(100)
  return true
end

return M
