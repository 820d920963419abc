-- Drives Neovim's own LSP client (0.7) through code actions and the
-- DESCRIPTION features and writes what it saw to a JSON result file for the
-- C++ test: a quick fix applied as Neovim applies workspace edits, the
-- roxygen documentation action, and hover and completion on a dependency.
--
--   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
--     nvim --headless -u tests/lsp_server/neovim_actions.lua
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local support = dofile(here .. 'neovim_support.lua')
local workspace = support.workspace
local result = support.result
local finish = support.finish
local step = support.step

vim.lsp.set_log_level('warn')
result.log_path = vim.lsp.get_log_path()

vim.fn.mkdir(workspace .. '/R', 'p')
local description = workspace .. '/DESCRIPTION'
vim.fn.writefile({ 'Package: pkg', 'Version: 0.1.0', 'Imports: toyr (>= 2.0)' }, description)
local file = workspace .. '/R/a.R'
vim.fn.writefile({ 'y <- T', 'print(y)', 'add <- function(a, b) a + b' }, file)
vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()
local uri = vim.uri_from_bufnr(buffer)

local client_id, client = support.start({ root_dir = workspace })
if not client_id then
  return finish()
end
vim.lsp.buf_attach_client(buffer, client_id)

local function count_code(code)
  local n = 0
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    if d.code == code then n = n + 1 end
  end
  return n
end
local function wait_for(name, condition)
  if not vim.wait(20000, condition, 10) then
    result.failure = 'timed out waiting for ' .. name
    return false
  end
  step(name)
  return true
end
local function code_actions(line, character)
  local reply = client.request_sync('textDocument/codeAction', {
    textDocument = { uri = uri },
    range = { start = { line = line, character = character },
              ['end'] = { line = line, character = character } },
    context = { diagnostics = {} },
  }, 10000, buffer)
  return reply and reply.result or {}
end

if not wait_for('found', function() return count_code('true-false-symbol') == 1 end) then
  return finish()
end

-- The quick fix at the finding, applied as Neovim applies any edit.
local fix
for _, action in ipairs(code_actions(0, 5)) do
  if action.kind == 'quickfix' and action.diagnostics[1].code == 'true-false-symbol' then
    fix = action
  end
end
if not fix then
  result.failure = 'no quick fix offered'
  return finish()
end
result.fix_title = fix.title
vim.lsp.util.apply_workspace_edit(fix.edit, 'utf-16')
if not wait_for('fixed', function() return count_code('true-false-symbol') == 0 end) then
  return finish()
end
result.fixed_line = vim.api.nvim_buf_get_lines(buffer, 0, 1, false)[1]

-- The documentation action on the function.
local documentation
for _, action in ipairs(code_actions(2, 1)) do
  if action.title == 'Add roxygen documentation' then
    documentation = action
  end
end
if not documentation then
  result.failure = 'no documentation action offered'
  return finish()
end
vim.lsp.util.apply_workspace_edit(documentation.edit, 'utf-16')
result.documented = vim.api.nvim_buf_get_lines(buffer, 0, -1, false)
step('documented')

-- The DESCRIPTION of the package: hover on a dependency, then completion
-- of a new one. The index is installed when the server takes the file in,
-- so the first answers may come before it.
vim.cmd('edit ' .. vim.fn.fnameescape(description))
local dcf = vim.api.nvim_get_current_buf()
local dcf_uri = vim.uri_from_bufnr(dcf)
vim.lsp.buf_attach_client(dcf, client_id)
local hover
if not wait_for('hovered', function()
  local reply = client.request_sync('textDocument/hover', {
    textDocument = { uri = dcf_uri }, position = { line = 2, character = 10 },
  }, 10000, dcf)
  hover = reply and reply.result
  return hover ~= nil
end) then
  return finish()
end
result.hover = hover.contents.value

vim.api.nvim_buf_set_lines(dcf, 2, 3, false, { 'Imports: ' })
local labels
if not wait_for('completed', function()
  local reply = client.request_sync('textDocument/completion', {
    textDocument = { uri = dcf_uri }, position = { line = 2, character = 9 },
  }, 10000, dcf)
  labels = {}
  local found = false
  for _, item in ipairs(reply and reply.result and reply.result.items or {}) do
    table.insert(labels, item.label)
    if item.label == 'toyr' then found = true end
  end
  return found
end) then
  result.labels = labels
  return finish()
end
result.completion_has_toyr = true

support.stop(client)
finish()
