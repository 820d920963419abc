-- Drives Neovim's own LSP client (0.7) while the server indexes the
-- packages a file loads into an empty cache, and writes what it saw to a
-- JSON result file for the C++ test: the progress token it was asked to
-- create, the progress values in order, the progress messages Neovim
-- itself kept, and the hover of one of the package's functions afterwards.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')

local file = workspace .. '/a.R'
vim.fn.writefile({ 'library(jsonlite)', 'x <- toJSON(list(a = 1))', 'print(x)' }, file)
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()

result.created = {}
result.progress = {}
result.messages = {}
local default_create = vim.lsp.handlers['window/workDoneProgress/create']
vim.lsp.handlers['window/workDoneProgress/create'] = function(err, params, ctx, config)
  table.insert(result.created, params.token)
  return default_create(err, params, ctx, config)
end
local default_progress = vim.lsp.handlers['$/progress']
local ended = false
vim.lsp.handlers['$/progress'] = function(err, params, ctx, config)
  local value = params.value
  table.insert(result.progress,
    { token = params.token, kind = value.kind, title = value.title, message = value.message })
  local answer = default_progress(err, params, ctx, config)
  for _, message in ipairs(vim.lsp.util.get_progress_messages()) do
    table.insert(result.messages, { title = message.title, message = message.message,
                                    done = message.done or false })
  end
  if value.kind == 'end' then ended = true end
  return answer
end

local client_id = support.start({ root_dir = workspace })
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)
step('attached')

if not vim.wait(90000, function() return ended end, 20) then
  result.failure = 'timed out waiting for the end of the progress'
  return finish()
end
step('indexed')

-- The hover of `toJSON` on line 2 now comes from the package's help.
local answers = vim.lsp.buf_request_sync(buffer, 'textDocument/hover', {
  textDocument = { uri = vim.uri_from_bufnr(buffer) },
  position = { line = 1, character = 7 },
}, 10000)
for _, answer in pairs(answers or {}) do
  if answer.result and answer.result.contents then
    result.hover = answer.result.contents.value or answer.result.contents
  end
end
step('hovered')

local _, client = client_id, vim.lsp.get_client_by_id(client_id)
if not support.stop(client) then
  return finish()
end
finish()
