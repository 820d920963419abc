-- Drives Neovim's own LSP client (0.7) in a package file and writes what it
-- saw to a JSON result file for the C++ test: the hover of a function the
-- package imports, of a primitive and of an S3 generic, and every label
-- completion offers after `utils::`.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_help.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')

-- The test writes the package (its DESCRIPTION, NAMESPACE and this file)
-- and indexes what it uses.
local file = workspace .. '/R/help.R'
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()

local client_id, client = support.start({ root_dir = workspace })
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)
step('attached')

-- The hover text at the first `needle` of the buffer, or nil.
local function hover_of(needle)
  local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, false)
  for number, line in ipairs(lines) do
    local column = line:find(needle, 1, true)
    if column then
      local replies = vim.lsp.buf_request_sync(buffer, 'textDocument/hover', {
        textDocument = { uri = vim.uri_from_bufnr(buffer) },
        position = { line = number - 1, character = column },
      }, 10000)
      local reply = replies and replies[client_id]
      if reply and reply.result and reply.result.contents then
        return reply.result.contents.value or reply.result.contents
      end
      return nil
    end
  end
  return nil
end

-- The server takes the document in first: ask until the help is there.
vim.wait(15000, function()
  result.imported = hover_of('toJSON')
  return result.imported ~= nil
end, 50)
result.primitive = hover_of('length')
result.generic = hover_of('print')
step('hovered')

-- Every label of the completion after `utils::` on the last line.
local last = vim.api.nvim_buf_line_count(buffer)
local text = vim.api.nvim_buf_get_lines(buffer, last - 1, last, false)[1]
local replies = vim.lsp.buf_request_sync(buffer, 'textDocument/completion', {
  textDocument = { uri = vim.uri_from_bufnr(buffer) },
  position = { line = last - 1, character = #text },
}, 10000)
local reply = replies and replies[client_id]
if reply and reply.result then
  local items = reply.result.items or reply.result
  result.members = {}
  for _, item in ipairs(items) do
    table.insert(result.members, item.label)
  end
  result.members_incomplete = reply.result.isIncomplete or false
  step('completed members')
end

if not support.stop(client) then
  return finish()
end
finish()
