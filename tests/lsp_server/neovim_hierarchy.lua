-- Drives Neovim's own LSP client (0.7) through the call and type
-- hierarchies of a small package: prepare on a function, then its incoming
-- and outgoing calls with the item exactly as Neovim hands it back after
-- decoding and encoding it again; the same for the file's top-level item;
-- then the supertypes of an R6 class defined with `inherit`. Neovim 0.7 has
-- no type hierarchy helpers, so every request goes through
-- `client.request`, as its own call hierarchy commands send them.
-- Writes what it saw to a JSON result file for the C++ test.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_hierarchy.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')
result.log_path = vim.lsp.get_log_path()

vim.fn.mkdir(workspace .. '/R', 'p')
vim.fn.writefile({ 'Package: hier', 'Version: 0.1.0' }, workspace .. '/DESCRIPTION')
vim.fn.writefile({
  'helper <- function(x) x + 1',
  'run <- function() helper(2)',
}, workspace .. '/R/lib.R')
vim.fn.writefile({
  'go <- function() {',
  '  helper(1)',
  '  helper(3)',
  '}',
  'helper(4)',
}, workspace .. '/R/use.R')
vim.fn.writefile({
  'Base <- R6Class("Base")',
  'Child <- R6Class("Child", inherit = Base)',
}, workspace .. '/R/classes.R')

local file = workspace .. '/R/lib.R'
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()

local client_id, client = support.start({
  root_dir = workspace,
  workspace_folders = { { uri = vim.uri_from_fname(workspace), name = 'hier' } },
})
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)

-- One request through the client, waited for; its result, or nil after
-- recording the failure.
local function request(method, params)
  local done, answer, failed = false, nil, nil
  client.request(method, params, function(err, res)
    failed = err
    answer = res
    done = true
  end, buffer)
  if not vim.wait(20000, function() return done end, 10) then
    result.failure = 'no answer to ' .. method
    return nil
  end
  if failed then
    result.failure = method .. ' failed: ' .. vim.inspect(failed)
    return nil
  end
  return answer
end

local function at(line, character)
  return {
    textDocument = { uri = vim.uri_from_bufnr(buffer) },
    position = { line = line, character = character },
  }
end

-- `helper`'s item, once the package's files are loaded: its incoming calls
-- then come from use.R too.
local item
local incoming
local loaded = false
for _ = 1, 100 do
  local items = request('textDocument/prepareCallHierarchy', at(0, 1))
  if not items then
    return finish()
  end
  item = items[1]
  if item then
    incoming = request('callHierarchy/incomingCalls', { item = item })
    if not incoming then
      return finish()
    end
    if #incoming == 3 then
      loaded = true
      break
    end
  end
  vim.wait(200)
end
if not loaded then
  result.failure = 'the package was not loaded'
  result.incoming = incoming
  return finish()
end
step('prepared')
result.item = item
result.incoming = incoming

-- `run`'s outgoing calls: helper, in this file.
local run_items = request('textDocument/prepareCallHierarchy', at(1, 1))
if not run_items then
  return finish()
end
result.outgoing = request('callHierarchy/outgoingCalls', { item = run_items[1] })
if not result.outgoing then
  return finish()
end
step('called')

-- The top-level item of use.R, as the incoming calls gave it back.
local top
for _, call in ipairs(incoming) do
  if call.from.kind == 1 then
    top = call.from
  end
end
if not top then
  result.failure = 'no top-level caller'
  return finish()
end
result.top_incoming = request('callHierarchy/incomingCalls', { item = top })
result.top_outgoing = request('callHierarchy/outgoingCalls', { item = top })
if not result.top_incoming or not result.top_outgoing then
  return finish()
end
step('top level')

-- The R6 class defined with `inherit`, opened in its own buffer.
vim.cmd('edit ' .. vim.fn.fnameescape(workspace .. '/R/classes.R'))
buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buffer, client_id)
local classes = request('textDocument/prepareTypeHierarchy', at(1, 1))
if not classes or #classes ~= 1 then
  result.failure = result.failure or 'no class item'
  return finish()
end
result.class = classes[1]
result.supertypes = request('typeHierarchy/supertypes', { item = classes[1] })
if not result.supertypes then
  return finish()
end
step('types')

support.stop(client)
finish()
