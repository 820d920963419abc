#!/usr/bin/env python3
# Usage: scripts/realworld/lsp_fresh.py [--orvex build/orvex] [--packages N | NAME...]
#            [--steps 200] [--every 8] [--pause 0.3] [--pull] [--seed S] [--jobs 4] [--out DIR]
#        scripts/realworld/lsp_fresh.py --orvex BIN --replay DIR/PACKAGE-stepN.json
#
# After any sequence of editor edits, `orvex lsp` must answer as a server
# started afresh on the same final texts. For each package of the corpus that
# fetch.sh unpacked (copied into a temporary workspace; the originals are
# never touched) one server opens a few of its R files (two of them joined by
# a function one defines and the other calls), DESCRIPTION and NAMESPACE, and
# takes incremental didChange edits with UTF-16 ranges: statements and
# non-ASCII comments typed a character at a time, lines, functions and
# roxygen typed or deleted, blocks commented out, brackets and quotes left
# open then closed, functions pasted from another file, a function the other
# file calls renamed or deleted, DESCRIPTION and NAMESPACE edited, a document
# closed and opened again, half of it undone step by step. Every few edits a
# new server opens the same final texts and the two are compared: the
# diagnostics of every open document (published, or pulled with --pull),
# document symbols, semantic tokens, folding ranges, code actions of the
# whole file, formatting edits, and hover, definition and completion at a
# few places. A difference that outlasts a second, quieter look is a fault:
# it is written to DIR (default lsp_fresh_out) with the edit script that led
# to it, and --replay runs that script again. Exit code 1 when any was found.
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REALWORLD = Path(os.environ.get("ORVEX_REALWORLD_CACHE",
                               Path.home() / ".cache/orvex-realworld")) / "src"


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def position(text, offset):
    line = text.count("\n", 0, offset)
    start = text.rfind("\n", 0, offset) + 1
    return {"line": line, "character": utf16_len(text[start:offset])}


def file_uri(path):
    return Path(path).resolve().as_uri()


class Server:
    """One `orvex lsp` process and the client side of its pipes."""

    def __init__(self, program, root, env, log_path, pull=False):
        self.pull = pull
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen([program, "lsp"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, env=env)
        self.cond = threading.Condition()
        self.responses = {}
        self.published = {}
        self.progress = set()
        self.last_message = time.monotonic()
        self.next_id = 0
        self.dead = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        caps = {
            "general": {"positionEncodings": ["utf-16"]},
            "window": {"workDoneProgress": True},
            "textDocument": {
                "publishDiagnostics": {"relatedInformation": True, "versionSupport": True,
                                       "codeDescriptionSupport": True},
                "codeAction": {"codeActionLiteralSupport": {"codeActionKind": {
                    "valueSet": ["", "quickfix", "refactor", "source", "source.fixAll",
                                 "source.organizeImports"]}}},
                "hover": {"contentFormat": ["markdown", "plaintext"]},
                "completion": {"completionItem": {"snippetSupport": True,
                                                  "labelDetailsSupport": True}},
                "documentSymbol": {"hierarchicalDocumentSymbolSupport": True},
                "semanticTokens": {"requests": {"full": True}, "tokenTypes": [],
                                   "tokenModifiers": [], "formats": ["relative"]},
                "foldingRange": {"lineFoldingOnly": False},
            },
            "workspace": {"workspaceFolders": True, "configuration": False},
        }
        if pull:
            caps["textDocument"]["diagnostic"] = {"dynamicRegistration": False}
        uri = file_uri(root)
        answer = self.request("initialize", {
            "processId": os.getpid(), "rootUri": uri, "capabilities": caps,
            "workspaceFolders": [{"uri": uri, "name": Path(root).name}]}, timeout=60)
        if answer is None or "result" not in answer:
            raise RuntimeError(f"initialize failed: {answer}")
        self.notify("initialized", {})

    def _send(self, message):
        body = json.dumps(message, ensure_ascii=False).encode("utf-8")
        try:
            self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            self.dead = True

    def _read(self):
        stream = self.proc.stdout
        while True:
            length = None
            while True:
                line = stream.readline()
                if not line:
                    with self.cond:
                        self.dead = True
                        self.cond.notify_all()
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            body = stream.read(length)
            message = json.loads(body)
            self._dispatch(message)

    def _dispatch(self, message):
        method = message.get("method")
        if method is not None and "id" in message:
            result = None
            if method == "workspace/configuration":
                result = [None] * len(message["params"]["items"])
            self._send({"jsonrpc": "2.0", "id": message["id"], "result": result})
            return
        with self.cond:
            self.last_message = time.monotonic()
            if method is None:
                self.responses[message.get("id")] = message
            elif method == "textDocument/publishDiagnostics":
                self.published[message["params"]["uri"]] = message["params"]
            elif method == "$/progress":
                kind = message["params"]["value"].get("kind")
                if kind == "begin":
                    self.progress.add(message["params"]["token"])
                elif kind == "end":
                    self.progress.discard(message["params"]["token"])
            self.cond.notify_all()

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params, timeout=60):
        with self.cond:
            self.next_id += 1
            ident = self.next_id
        self._send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        deadline = time.monotonic() + timeout
        with self.cond:
            while ident not in self.responses:
                left = deadline - time.monotonic()
                if left <= 0 or self.dead:
                    return None
                self.cond.wait(left)
            return self.responses.pop(ident)

    def ask(self, method, params, tries=20):
        """The result of a request, asked again while "content modified"."""
        for _ in range(tries):
            answer = self.request(method, params)
            if answer is None:
                return {"no answer": True}
            if "error" in answer and answer["error"].get("code") == -32801:
                time.sleep(0.2)
                continue
            return answer.get("result", {"error": answer.get("error")})
        return {"still content modified": True}

    def settle(self, versions, quiet=0.5, timeout=120):
        """Waits until every document in `versions` has diagnostics of its
        version, no progress is open and nothing came for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not self.dead:
                now = time.monotonic()
                ready = self.pull or all(uri in self.published and
                            self.published[uri].get("version", version) == version
                            for uri, version in versions.items())
                if ready and not self.progress and now - self.last_message >= quiet:
                    return True
                if now > deadline:
                    return False
                self.cond.wait(0.05)
        return False

    def close(self):
        try:
            if not self.dead:
                self.request("shutdown", None, timeout=10)
                self.notify("exit", None)
            self.proc.wait(timeout=10)
        except Exception:
            pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


# ---------------------------------------------------------------- edits

TOP_DEF = re.compile(r"^([A-Za-z.][A-Za-z0-9._]*)\s*(?:<-|=)\s*function\b", re.M)


def top_level_blocks(text):
    """(name, start, end) of each top-level `name <- function` whose body
    ends at a line that is a lone `}` (or the definition's own line)."""
    blocks = []
    for match in TOP_DEF.finditer(text):
        start = match.start()
        line_end = text.find("\n", start)
        if line_end < 0:
            continue
        head = text[start:line_end]
        if head.count("{") == 0 or head.rstrip().endswith("}"):
            blocks.append((match.group(1), start, line_end + 1))
            continue
        close = re.compile(r"^\}[^\n]*\n", re.M).search(text, line_end)
        if close:
            blocks.append((match.group(1), start, close.end()))
    return blocks


def line_spans(text):
    spans, at = [], 0
    for line in text.splitlines(keepends=True):
        spans.append((at, at + len(line)))
        at += len(line)
    return spans


class Script:
    """The open documents' texts, and the edits applied to them in order:
    each a list of (uri, start, end, new text) sent as one didChange."""

    def __init__(self, texts, rng, cross):
        self.disk = dict(texts)
        self.texts = dict(texts)
        self.rng = rng
        self.cross = cross  # (name, defining uri, using uri)
        self.steps = []

    def r_uris(self):
        return [u for u in self.texts if u.endswith((".R", ".r"))]

    def put(self, uri, start, end, new):
        """One change; returns its inverse."""
        text = self.texts[uri]
        old = text[start:end]
        self.texts[uri] = text[:start] + new + text[end:]
        return (uri, start, start + len(new), old)

    def step(self, changes):
        """Sends `changes` (applied in order) as one notification; or, as a
        dict, closes a document or opens one."""
        if isinstance(changes, dict):
            self.steps.append(changes)
            if "close" in changes:
                self.texts.pop(changes["close"])
            else:
                self.texts[changes["open"]] = changes["text"]
            return []
        inverse = [self.put(*change) for change in changes]
        self.steps.append(changes)
        return list(reversed(inverse))

    def typed(self, uri, at, text):
        """`text` typed one character at a time; the inverse steps."""
        undo = []
        for index, char in enumerate(text):
            undo.append(self.step([(uri, at + index, at + index, char)]))
        return undo

    # Places.
    def body_line_start(self, uri):
        text = self.texts[uri]
        starts = [m.end() for m in re.finditer(r"\{[ \t]*\n", text)]
        if not starts:
            return self.line_start(uri)
        return self.rng.choice(starts)

    def line_start(self, uri):
        text = self.texts[uri]
        spans = line_spans(text)
        return self.rng.choice(spans)[0] if spans else 0

    def top_level_start(self, uri):
        block = self.function_of(uri)
        return block[1] if block else len(self.texts[uri])

    def function_of(self, uri, name=None):
        """(name, start, end) of a top-level function of `uri` (named
        `name` when given); none when it has none."""
        blocks = [b for b in top_level_blocks(self.texts[uri]) if name in (None, b[0])]
        return self.rng.choice(blocks) if blocks else None

    # Actions: each returns the inverse steps, last first.
    def type_statement(self):
        uri = self.rng.choice(self.r_uris())
        statement = self.rng.choice([
            "x == NA\n", "if (is.na(y) == TRUE) 1\n", "msg <- \"caf\u00e9 \U0001F600 \u00fc\"\n",
            "v <- c(T, F)\n", "n <- length(x) == 0\n", "z <- sapply(x, function(e) e)\n",
            "  # note \u00e9t\u00e9 \U0001F600\n", "s <- nchar(k) > 0\n"])
        return self.typed(uri, self.body_line_start(uri), statement)

    def type_nonascii_comment(self):
        uri = self.rng.choice(self.r_uris())
        text = self.texts[uri]
        spans = line_spans(text)
        if not spans:
            return []
        start, end = self.rng.choice(spans)
        at = end - 1 if text[end - 1:end] == "\n" else end
        return self.typed(uri, at, " # \u00e0 \U0001F600\u00df")

    def delete_line(self):
        uri = self.rng.choice(list(self.texts))
        spans = line_spans(self.texts[uri])
        if not spans:
            return []
        start, end = self.rng.choice(spans)
        return [self.step([(uri, start, end, "")])]

    def delete_function(self, uri=None, name=None):
        uri = uri or self.rng.choice(self.r_uris())
        block = self.function_of(uri, name)
        return [self.step([(uri, block[1], block[2], "")])] if block else []

    def duplicate_function(self):
        uri = self.rng.choice(self.r_uris())
        block = self.function_of(uri)
        if not block:
            return []
        _, start, end = block
        return [self.step([(uri, end, end, self.texts[uri][start:end])])]

    def comment_block(self):
        uri = self.rng.choice(self.r_uris())
        block = self.function_of(uri)
        if not block:
            return []
        _, start, end = block
        text = self.texts[uri]
        starts = [start] + [start + m.end() for m in re.finditer(r"\n", text[start:end - 1])]
        # One notification, each line's "# " in turn, last line first so
        # that the offsets of the others hold.
        changes = [(uri, at, at, "# ") for at in reversed(starts)]
        return [self.step(changes)]

    def roxygen_lines(self):
        uri = self.rng.choice(self.r_uris())
        at = self.top_level_start(uri)
        return self.typed(uri, at, "#' @param x A value \u00e9.\n#' @export\n")

    def unbalanced(self):
        uri = self.rng.choice(self.r_uris())
        opener, closer = self.rng.choice([("{", "}"), ("(", ")"), ("\"", "\""), ("[", "]")])
        at = self.body_line_start(uri)
        undo = [self.step([(uri, at, at, opener)])]
        # Something typed while it is open, then the closer.
        undo += self.typed(uri, at + 1, "a + b")
        undo.append(self.step([(uri, at + 6, at + 6, closer + "\n")]))
        return undo

    def paste_function(self):
        uris = self.r_uris()
        source, target = self.rng.choice(uris), self.rng.choice(uris)
        block = self.function_of(source)
        if not block:
            return []
        _, start, end = block
        at = self.top_level_start(target)
        return [self.step([(target, at, at, self.texts[source][start:end] + "\n")])]

    def close_reopen(self):
        """An R document closed (back to its text on disk for the others),
        another edited meanwhile, and the first opened again from the disk."""
        uris = self.r_uris()
        if len(uris) < 2:
            return []
        uri = self.rng.choice(uris)
        self.step({"close": uri})
        self.type_statement()
        self.step({"open": uri, "text": self.disk[uri]})
        return []

    def rename_cross(self):
        if not self.cross or self.cross[1] not in self.texts:
            return self.rename_any()
        name, defining, _ = self.cross
        text = self.texts[defining]
        match = re.search(r"^" + re.escape(name) + r"(?=\s*(<-|=)\s*function)", text, re.M)
        if not match:
            return []
        return self.typed(defining, match.end(), "2")

    def rename_any(self):
        uri = self.rng.choice(self.r_uris())
        block = self.function_of(uri)
        if not block:
            return []
        name, start, _ = block
        return self.typed(uri, start + len(name), "_x")

    def delete_cross(self):
        if not self.cross or self.cross[1] not in self.texts:
            return self.delete_function()
        name, defining, _ = self.cross
        return self.delete_function(defining, name)

    def description_edit(self):
        uri = next((u for u in self.texts if u.endswith("/DESCRIPTION")), None)
        if uri is None:
            return []
        text = self.texts[uri]
        match = re.search(r"^Imports:[^\n]*\n", text, re.M)
        choice = self.rng.randrange(3)
        if choice == 0 and match:
            return self.typed(uri, match.end() - 1, ", tools")
        if choice == 1 and match:
            return [self.step([(uri, match.start(), match.end(), "")])]
        at = len(text) if text.endswith("\n") else len(text)
        prefix = "" if text.endswith("\n") else "\n"
        return [self.step([(uri, at, at, prefix + "Suggests: testthat, caf\u00e9\n")])]

    def namespace_edit(self):
        uri = next((u for u in self.texts if u.endswith("/NAMESPACE")), None)
        if uri is None:
            return []
        text = self.texts[uri]
        choice = self.rng.randrange(3)
        if choice == 0:
            lines = [span for span in line_spans(text)
                     if text[span[0]:span[1]].startswith(("export", "import"))]
            if lines:
                start, end = self.rng.choice(lines)
                return [self.step([(uri, start, end, "")])]
        if choice == 1 and self.cross:
            return self.typed(uri, len(text), f"export({self.cross[0]}2)\n")
        return self.typed(uri, len(text), "importFrom(stats,median)\n")

    ACTIONS = [
        ("type_statement", 4), ("type_nonascii_comment", 1), ("delete_line", 2),
        ("delete_function", 1), ("duplicate_function", 1), ("comment_block", 1),
        ("roxygen_lines", 2), ("unbalanced", 2), ("paste_function", 1), ("rename_cross", 2),
        ("rename_any", 1), ("delete_cross", 2), ("description_edit", 1), ("namespace_edit", 1),
        ("close_reopen", 1),
    ]

    def random_action(self):
        names = [n for n, w in self.ACTIONS for _ in range(w)]
        name = self.rng.choice(names)
        undo = getattr(self, name)()
        return name, undo

    def undo(self, inverse_steps):
        for inverse in reversed(inverse_steps):
            # Each inverse is already ordered last change first.
            self.step(inverse)


# ---------------------------------------------------------------- compare


def query_places(text, rng, count=3):
    names = [m.start() for m in re.finditer(r"[A-Za-z.][A-Za-z0-9._]*", text)]
    return sorted(rng.sample(names, min(count, len(names))))


def snapshot(server, texts, rng_seed):
    """Every answer compared, per document."""
    answers = {}
    for uri, text in sorted(texts.items()):
        doc = {"textDocument": {"uri": uri}}
        published = server.published.get(uri, {})
        if server.pull:
            report = server.ask("textDocument/diagnostic", doc)
            published = {"diagnostics": report.get("items") if isinstance(report, dict) else report}
        entry = {"diagnostics": published.get("diagnostics")}
        if uri.endswith((".R", ".r")):
            entry["symbols"] = server.ask("textDocument/documentSymbol", doc)
            entry["tokens"] = server.ask("textDocument/semanticTokens/full", doc)
            entry["folds"] = server.ask("textDocument/foldingRange", doc)
            whole = {"start": {"line": 0, "character": 0}, "end": position(text, len(text))}
            entry["actions"] = server.ask("textDocument/codeAction", dict(
                doc, range=whole, context={"diagnostics": published.get("diagnostics") or []}))
            rng = random.Random(f"{rng_seed}:{uri}")
            for at in query_places(text, rng):
                where = dict(doc, position=position(text, at + 1))
                key = f"@{at}"
                entry["hover" + key] = server.ask("textDocument/hover", where)
                entry["definition" + key] = server.ask("textDocument/definition", where)
                entry["completion" + key] = server.ask("textDocument/completion", where)
        entry["formatting"] = server.ask("textDocument/formatting", dict(
            doc, options={"tabSize": 2, "insertSpaces": True}))
        answers[uri] = entry
    return answers


def normalise(value):
    """Drops what two servers may rightly number apart (result ids)."""
    if isinstance(value, dict):
        return {k: normalise(v) for k, v in value.items() if k not in ("resultId",)}
    if isinstance(value, list):
        return [normalise(v) for v in value]
    return value


def differences(a, b):
    found = []
    for uri in sorted(set(a) | set(b)):
        ea, eb = a.get(uri, {}), b.get(uri, {})
        for key in sorted(set(ea) | set(eb)):
            va, vb = normalise(ea.get(key)), normalise(eb.get(key))
            if va != vb:
                found.append((uri, key, va, vb))
    return found


class Workspace:
    def __init__(self, package, base, program, cache, rng):
        self.package = package
        self.root = Path(base) / package.name
        shutil.copytree(package, self.root, symlinks=True)
        self.program = program
        self.env = dict(os.environ, ORVEX_CACHE_DIR=str(cache))
        self.env.pop("ORVEX_LOG", None)
        self.logs = Path(base) / "logs"
        self.logs.mkdir(exist_ok=True)
        self.count = 0
        self.rng = rng
        self.pull = False

    def server(self):
        self.count += 1
        return Server(self.program, self.root, self.env, self.logs / f"server{self.count}.log",
                      self.pull)

    def pick_documents(self, count=4):
        """A few R files, two of them joined by a function one defines and
        the other calls, and DESCRIPTION and NAMESPACE."""
        files = sorted(p for p in (self.root / "R").glob("*.[Rr]")
                       if p.stat().st_size < 60_000 and readable(p))
        texts = {p: p.read_text(encoding="utf-8") for p in files}
        cross = None
        pairs = []
        for p, text in texts.items():
            for name, _, _ in top_level_blocks(text):
                if len(name) < 4:
                    continue
                call = re.compile(r"(?<![A-Za-z0-9._$@])" + re.escape(name) + r"\(")
                for q, other in texts.items():
                    if q != p and call.search(other):
                        pairs.append((name, p, q))
        chosen = []
        if pairs:
            name, p, q = self.rng.choice(pairs)
            cross = (name, file_uri(p), file_uri(q))
            chosen = [p, q]
        rest = [p for p in files if p not in chosen]
        self.rng.shuffle(rest)
        chosen += rest[:max(0, count - len(chosen))]
        for extra in ("DESCRIPTION", "NAMESPACE"):
            if (self.root / extra).is_file() and readable(self.root / extra):
                chosen.append(self.root / extra)
        return {file_uri(p): p.read_text(encoding="utf-8") for p in chosen}, cross


def readable(path):
    try:
        text = path.read_text(encoding="utf-8")
    except (UnicodeDecodeError, OSError):
        return False
    return "\r" not in text


def language_of(uri):
    return "r" if uri.endswith((".R", ".r")) else "plaintext"


def open_all(server, texts, versions):
    for uri, text in texts.items():
        server.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": language_of(uri), "version": versions[uri], "text": text}})


def send_step(server, texts_before, changes, versions):
    """One didChange per document touched, the ranges against the text as
    each earlier change of the step left it; or a didClose, or a didOpen."""
    if isinstance(changes, dict):
        if "close" in changes:
            uri = changes["close"]
            server.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
            texts_before.pop(uri)
            versions.pop(uri)
        else:
            uri = changes["open"]
            texts_before[uri] = changes["text"]
            versions[uri] = 1
            open_all(server, {uri: changes["text"]}, versions)
        return
    by_uri = {}
    for uri, start, end, new in changes:
        text = texts_before[uri]
        by_uri.setdefault(uri, []).append({
            "range": {"start": position(text, start), "end": position(text, end)}, "text": new})
        texts_before[uri] = text[:start] + new + text[end:]
    for uri, content_changes in by_uri.items():
        versions[uri] += 1
        server.notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": versions[uri]},
            "contentChanges": content_changes})


def compare(ws, edited, texts, versions, seed, out, label, steps, initial, settled=()):
    if not edited.settle(versions):
        return [("*", "settle", "incremental server did not settle", None)]
    fresh = ws.server()
    try:
        fresh_versions = dict(versions)
        open_all(fresh, texts, fresh_versions)
        if not fresh.settle(fresh_versions):
            return [("*", "settle", "fresh server did not settle", None)]
        found = differences(snapshot(edited, texts, seed), snapshot(fresh, texts, seed))
        if found:
            # A second look after a long quiet: a publication still on its
            # way is not a fault.
            edited.settle(versions, quiet=3)
            fresh.settle(fresh_versions, quiet=3)
            found = differences(snapshot(edited, texts, seed), snapshot(fresh, texts, seed))
        if found:
            record = {"package": ws.package.name, "label": label, "initial": initial,
                      "steps": steps, "settled_after": list(settled), "final": texts,
                      "differences": [{"uri": u, "what": k, "edited": a, "fresh": b}
                                      for u, k, a, b in found]}
            name = f"{ws.package.name}-{label}.json"
            (Path(out) / name).write_text(json.dumps(record, ensure_ascii=False, indent=1))
        return found
    finally:
        fresh.close()


def run_package(package, args, cache):
    rng = random.Random(f"{args.seed}:{package.name}")
    stats = {"package": package.name, "steps": 0, "comparisons": 0, "faults": [], "actions": {}}
    with tempfile.TemporaryDirectory(prefix="lsp_fresh_") as base:
        ws = Workspace(package, base, args.orvex, cache, rng)
        ws.pull = args.pull
        texts, cross = ws.pick_documents()
        if not any(u.endswith((".R", ".r")) for u in texts):
            return stats
        initial = dict(texts)
        script = Script(texts, rng, cross)
        edited = ws.server()
        try:
            versions = {uri: 1 for uri in texts}
            open_all(edited, texts, versions)
            sent = dict(texts)
            settled = []  # the steps after which the edited server was let settle
            next_check = args.every
            while len(script.steps) < args.steps:
                name, undo = script.random_action()
                stats["actions"][name] = stats["actions"].get(name, 0) + 1
                if rng.random() < 0.5:
                    script.undo(undo)
                for changes in script.steps[stats["steps"]:]:
                    send_step(edited, sent, changes, versions)
                    stats["steps"] += 1
                    # Now and then the edited server is let lint the text
                    # between two edits, so that the next lint has memos of
                    # a text one edit away to reuse.
                    if rng.random() < args.pause:
                        edited.settle(versions, quiet=0.05, timeout=30)
                        settled.append(stats["steps"])
                    if stats["steps"] >= next_check:
                        next_check += args.every
                        found = compare(ws, edited, sent, versions, rng.random(), args.out,
                                        f"step{stats['steps']}", script.steps[:stats["steps"]],
                                        initial, settled)
                        settled.append(stats["steps"])
                        stats["comparisons"] += 1
                        if found:
                            stats["faults"].append(
                                (stats["steps"], [(u, k) for u, k, _, _ in found]))
                            print(f"{package.name}: step {stats['steps']} ({name}): "
                                  f"{len(found)} differences: "
                                  + ", ".join(f"{Path(u).name}:{k}" for u, k, _, _ in found[:8]),
                                  flush=True)
                            return stats
                if edited.dead:
                    stats["faults"].append((stats["steps"], "edited server died"))
                    return stats
            found = compare(ws, edited, sent, versions, rng.random(), args.out, "end",
                            script.steps, initial, settled)
            stats["comparisons"] += 1
            if found:
                stats["faults"].append(("end", [(u, k) for u, k, _, _ in found]))
        finally:
            edited.close()
    return stats


def replay(path, args, cache):
    record = json.loads(Path(path).read_text())
    package = REALWORLD / record["package"]
    with tempfile.TemporaryDirectory(prefix="lsp_fresh_") as base:
        ws = Workspace(package, base, args.orvex, cache, random.Random(0))
        mapping = {}
        for uri in record["initial"]:
            relative = os.path.relpath(uri[len("file://"):], find_root(uri, record["package"]))
            mapping[uri] = file_uri(ws.root / relative)
        texts = {mapping[u]: t for u, t in record["initial"].items()}
        edited = ws.server()
        try:
            versions = {uri: 1 for uri in texts}
            open_all(edited, texts, versions)
            settled = set(record.get("settled_after", []))
            for count, changes in enumerate(record["steps"], 1):
                if isinstance(changes, dict):
                    changes = {k: mapping.get(v, v) for k, v in changes.items()}
                else:
                    changes = [(mapping[u], s, e, n) for u, s, e, n in changes]
                send_step(edited, texts, changes, versions)
                if count in settled:
                    edited.settle(versions, quiet=0.05, timeout=30)
            found = compare(ws, edited, texts, versions, 0.5, args.out, "replay",
                            record["steps"], record["initial"], record.get("settled_after", []))
        finally:
            edited.close()
    for uri, key, a, b in found:
        print(f"{Path(uri).name}: {key}\n  edited: {json.dumps(a)[:2000]}\n"
              f"  fresh:  {json.dumps(b)[:2000]}")
    print("differences:", len(found))
    return found


def find_root(uri, package):
    path = uri[len("file://"):]
    index = path.find("/" + package + "/")
    return path[:index + len(package) + 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--orvex", default="build/orvex")
    parser.add_argument("--packages", type=int, default=20)
    parser.add_argument("names", nargs="*")
    parser.add_argument("--steps", type=int, default=200)
    parser.add_argument("--every", type=int, default=8)
    parser.add_argument("--pause", type=float, default=0.3)
    parser.add_argument("--pull", action="store_true", help="pull diagnostics, not pushed")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--out", default="lsp_fresh_out")
    parser.add_argument("--cache", default=None)
    parser.add_argument("--replay", default=None)
    args = parser.parse_args()
    args.orvex = str(Path(args.orvex).resolve())
    Path(args.out).mkdir(parents=True, exist_ok=True)
    cache = Path(args.cache or Path(args.out) / "cache").resolve()
    cache.mkdir(parents=True, exist_ok=True)
    if args.replay:
        sys.exit(1 if replay(args.replay, args, cache) else 0)
    names = args.names or sorted(p.name for p in REALWORLD.iterdir()
                                 if (p / "R").is_dir())[:args.packages]
    packages = [REALWORLD / n for n in names]
    totals = {"packages": 0, "steps": 0, "comparisons": 0, "faults": 0}
    actions = {}
    with ThreadPoolExecutor(args.jobs) as pool:
        for stats in pool.map(lambda p: run_package(p, args, cache), packages):
            totals["packages"] += 1
            totals["steps"] += stats["steps"]
            totals["comparisons"] += stats["comparisons"]
            totals["faults"] += len(stats["faults"])
            for name, count in stats.get("actions", {}).items():
                actions[name] = actions.get(name, 0) + count
            print(f"{stats['package']}: {stats['steps']} edits, {stats['comparisons']} "
                  f"comparisons, faults: {stats['faults'] or 'none'}", flush=True)
    print(f"{totals['packages']} packages, {totals['steps']} edits, "
          f"{totals['comparisons']} comparisons, {totals['faults']} faults")
    print("actions:", ", ".join(f"{n} {c}" for n, c in sorted(actions.items())))
    sys.exit(1 if totals["faults"] else 0)


if __name__ == "__main__":
    main()
