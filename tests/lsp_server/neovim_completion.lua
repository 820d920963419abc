-- Drives Neovim's own LSP client (0.7) through completion and writes what
-- it saw to a JSON result file for the C++ test: the menu Neovim's
-- omnifunc builds after `me` typed in a function and after `stats::`, and
-- the answers to resolving menu items sent back exactly as Neovim holds
-- them.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_completion.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')
result.log_path = vim.lsp.get_log_path()

-- The test writes this file (and indexes the packages it attaches).
local file = workspace .. '/R/complete.R'
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()

local client_id, client = support.start({ root_dir = workspace })
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)
step('attached')

-- The answer to a completion request with the cursor after byte `col` of
-- `line` (1-based), and the menu Neovim's omnifunc makes of it: the
-- keyword before the cursor as the prefix, items filtered and sorted by
-- Neovim.
local function menu_at(line, col)
  vim.api.nvim_win_set_cursor(0, { line, col })
  local params = vim.lsp.util.make_position_params()
  local replies = vim.lsp.buf_request_sync(buffer, 'textDocument/completion', params, 10000)
  local reply = replies and replies[client_id]
  if not reply or reply.err or not reply.result then
    return nil, nil
  end
  local text = vim.api.nvim_get_current_line()
  local start = vim.fn.match(text:sub(1, col), '\\k*$')
  local prefix = text:sub(start + 1, col)
  return reply.result, vim.lsp.util.text_document_completion_list_to_complete_items(reply.result, prefix)
end

local function words(menu)
  local out = {}
  for _, entry in ipairs(menu) do
    table.insert(out, entry.word)
  end
  return out
end

-- Resolves the menu entry of `word` with the item Neovim keeps for it.
local function resolve(menu, word)
  for _, entry in ipairs(menu) do
    if entry.word == word then
      local item = entry.user_data.nvim.lsp.completion_item
      local reply = client.request_sync('completionItem/resolve', item, 10000, buffer)
      if not reply or reply.err then
        return { failed = reply and reply.err or 'no reply' }
      end
      local resolved = reply.result
      return {
        label = resolved.label,
        detail = resolved.detail or vim.NIL,
        kind = resolved.documentation and resolved.documentation.kind or vim.NIL,
        documentation = resolved.documentation and resolved.documentation.value or vim.NIL,
      }
    end
  end
  return { failed = 'no entry ' .. word }
end

-- The server takes the document in first: ask until it answers.
local general, general_menu
vim.wait(10000, function()
  general, general_menu = menu_at(3, 4)
  return general ~= nil
end, 50)
if not general then
  result.failure = 'no completion after me'
  support.stop(client)
  return finish()
end
result.general_incomplete = general.isIncomplete
result.general_words = words(general_menu)
result.mean = resolve(general_menu, 'mean')
step('completed in a function')

local members, members_menu = menu_at(5, 7)
if not members then
  result.failure = 'no completion after stats::'
  support.stop(client)
  return finish()
end
result.members_incomplete = members.isIncomplete
result.members_words = words(members_menu)
result.median = resolve(members_menu, 'median')
step('completed members')

support.stop(client)
finish()
