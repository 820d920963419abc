;;; eglot_client.el --- Emacs's eglot against `orvex lsp`  -*- lexical-binding: t -*-
;;
;; Drives eglot through a short session with the server and writes what it
;; saw to a JSON result file for the C++ test to check: connect, the
;; diagnostics flymake shows, hover (plain text: no Markdown mode is
;; loaded, so eglot asks for plain text), a rename of a function defined
;; in another file, formatting, help in a package file (a function its
;; NAMESPACE imports, a primitive, an S3 generic) and the completion after
;; `utils::`, then shutdown and the server's exit.
;;
;;   ORVEX=build/orvex SERVER_STDERR=err.txt RESULT=out.json WORKSPACE=/tmp/ws \
;;     emacs --batch -Q -l tests/lsp_server/eglot_client.el

(require 'eglot)
(require 'json)
(require 'flymake)

(defvar orvex-test-result (list))
(defvar orvex-test-steps (list))

(defun orvex-test-env (name)
  (or (getenv name) (error "%s is not set" name)))

(defun orvex-test-put (key value)
  (setq orvex-test-result (cons (cons key value) orvex-test-result)))

(defun orvex-test-step (name)
  (setq orvex-test-steps (append orvex-test-steps (list name))))

(defun orvex-test-finish ()
  (orvex-test-put 'steps (vconcat orvex-test-steps))
  (with-temp-file (orvex-test-env "RESULT")
    (insert (json-encode orvex-test-result)))
  (kill-emacs 0))

(defun orvex-test-wait (predicate seconds)
  "Waits for PREDICATE, up to SECONDS; its last value."
  (let ((deadline (+ (float-time) seconds))
        (value nil))
    (while (and (not (setq value (funcall predicate)))
                (< (float-time) deadline))
      (accept-process-output nil 0.05))
    value))

(defun orvex-test-fail (message)
  (orvex-test-put 'failure message)
  (orvex-test-finish))

(defun orvex-test-read-file (file)
  (with-temp-buffer
    (insert-file-contents-literally file)
    (buffer-string)))

;; R files get a mode of their own; eglot needs a major mode to manage.
(define-derived-mode r-mode prog-mode "R")
(add-to-list 'auto-mode-alist '("\\.R\\'" . r-mode))

(let* ((orvex (orvex-test-env "ORVEX"))
       (server-stderr (orvex-test-env "SERVER_STDERR"))
       (workspace (file-name-as-directory (orvex-test-env "WORKSPACE")))
       (a-file (expand-file-name "R/a.R" workspace))
       (b-file (expand-file-name "R/b.R" workspace))
       (format-file (expand-file-name "R/format.R" workspace))
       (help-file (expand-file-name "R/help.R" workspace)))
  (setq eglot-server-programs
        (list (cons 'r-mode (list "sh" "-c" "exec \"$0\" lsp 2>\"$1\"" orvex server-stderr))))
  ;; The workspace is the project, whatever version control says.
  (add-hook 'project-find-functions (lambda (_dir) (cons 'transient workspace)))
  (setq eglot-sync-connect t
        eglot-autoshutdown nil
        ;; A batch session cannot answer "Proceed?".
        eglot-confirm-server-initiated-edits nil
        eglot-events-buffer-size 0
        ;; Changes go out at once, not after a pause.
        eglot-send-changes-idle-time 0)
  (make-directory (expand-file-name "R" workspace) t)
  (with-temp-file (expand-file-name "DESCRIPTION" workspace)
    (insert "Package: ws\nVersion: 0.1.0\nImports: jsonlite\n"))
  (with-temp-file (expand-file-name "NAMESPACE" workspace)
    (insert "importFrom(jsonlite, toJSON)\n"))
  (with-temp-file a-file
    (insert "library(stats)\ny <- median(1:3)\nrun <- function(v) helper(v)\nx == NA\n"))
  (with-temp-file b-file
    (insert "helper <- function(v) v + 1\n"))
  (with-temp-file format-file
    (insert "x<-1\nf=function(a){a}\n"))
  ;; The last line is being typed: the file does not parse.
  (with-temp-file help-file
    (insert "describe <- function(v) {\n  n <- length(v)\n  j <- toJSON(v)\n  print(j)\n}\nutils::\n"))

  (find-file a-file)
  (apply #'eglot (append (eglot--guess-contact) '(nil)))
  (let ((server (orvex-test-wait #'eglot-current-server 20)))
    (unless server
      (orvex-test-fail "no connection"))
    (orvex-test-step "connected")

    ;; Diagnostics reach flymake.
    (flymake-mode 1)
    (let ((found (orvex-test-wait
                  (lambda ()
                    (flymake-start)
                    (accept-process-output nil 0.05)
                    (seq-filter (lambda (d)
                                  (string-match-p "equals-na\\|== NA"
                                                  (flymake-diagnostic-text d)))
                                (flymake-diagnostics)))
                  30)))
      (when found
        (orvex-test-put 'diagnostic_line
                        (line-number-at-pos (flymake-diagnostic-beg (car found))))
        (orvex-test-step "diagnosed")))

    ;; Hover on `median`, asked until the index is in.
    (goto-char (point-min))
    (search-forward "median")
    (backward-char 2)
    (let ((hover (orvex-test-wait
                  (lambda ()
                    (let ((answer (jsonrpc-request
                                   server :textDocument/hover
                                   (eglot--TextDocumentPositionParams))))
                      (unless answer (sleep-for 0.05))
                      answer))
                  20)))
      (when hover
        (let ((contents (plist-get hover :contents)))
          (orvex-test-put 'hover_kind (plist-get contents :kind))
          (orvex-test-put 'hover (plist-get contents :value)))
        (orvex-test-step "hovered")))

    ;; Rename the function `b.R` defines, from its call in `a.R`. Both files
    ;; are visited: eglot asks before it edits a file it does not show.
    (find-file-noselect b-file)
    (goto-char (point-min))
    (search-forward "helper(")
    (backward-char 3)
    (condition-case err
        (progn
          (eglot-rename "assist")
          (orvex-test-put 'renamed_a (buffer-substring-no-properties (point-min) (point-max)))
          (let ((b-buffer (find-buffer-visiting b-file)))
            (orvex-test-put 'renamed_b
                            (if b-buffer
                                (with-current-buffer b-buffer
                                  (buffer-substring-no-properties (point-min) (point-max)))
                              (orvex-test-read-file b-file))))
          (orvex-test-step "renamed"))
      (error (orvex-test-put 'rename_error (error-message-string err))))

    ;; Formatting edits the buffer as `orvex format` edits the file.
    (find-file format-file)
    (orvex-test-wait (lambda () (eglot-managed-p)) 10)
    (eglot-format-buffer)
    (orvex-test-put 'formatted (buffer-substring-no-properties (point-min) (point-max)))
    (orvex-test-step "formatted")

    ;; Help as R shows it, in a package file.
    (find-file help-file)
    (orvex-test-wait (lambda () (eglot-managed-p)) 10)
    (let ((hover-of
           (lambda (needle)
             (goto-char (point-min))
             (search-forward needle)
             (backward-char 2)
             (let ((answer (jsonrpc-request server :textDocument/hover
                                            (eglot--TextDocumentPositionParams))))
               (and answer (plist-get (plist-get answer :contents) :value))))))
      (orvex-test-put 'imported (orvex-test-wait (lambda () (funcall hover-of "toJSON")) 20))
      (orvex-test-put 'primitive (funcall hover-of "length"))
      (orvex-test-put 'generic (funcall hover-of "print"))
      (orvex-test-step "helped"))
    (goto-char (point-max))
    (backward-char 1)
    (let* ((answer (jsonrpc-request server :textDocument/completion
                                    (eglot--TextDocumentPositionParams)))
           (items (if (vectorp answer) answer (plist-get answer :items))))
      (orvex-test-put 'members (vconcat (mapcar (lambda (item) (plist-get item :label)) items)))
      (orvex-test-put 'members_incomplete
                      (if (and (not (vectorp answer)) (eq (plist-get answer :isIncomplete) t))
                          t
                        :json-false))
      (orvex-test-step "completed members"))

    ;; `shutdown` and `exit` by hand: `eglot-shutdown` deletes the process
    ;; right after sending `exit`, before the server can end by itself.
    (let ((process (jsonrpc--process server)))
      (jsonrpc-request server :shutdown nil)
      (jsonrpc-notify server :exit nil)
      (orvex-test-wait (lambda () (not (process-live-p process))) 10)
      (orvex-test-put 'exit_status (process-exit-status process)))
    (orvex-test-step "stopped")
    (orvex-test-finish)))
