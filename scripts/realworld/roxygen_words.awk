# Prints what formatting must keep of a file's roxygen comments, one item a
# line. By default: the words of the prose, that is every `#'` line outside
# the code tags (usage, eval and raw sections, examples), split at blanks;
# formatting may refill prose, but the word sequence must not change. With
# `-v mode=code`: the lines of the code tags other than the examples (which
# are formatted as R), each without its marker and the blanks around it.
#
# Usage: awk [-v mode=code] -f roxygen_words.awk FILE
BEGIN {
  split("examples examplesIf usage eval evalRd evalNamespace rawRd rawNamespace", names, " ")
  for (i in names) code_tags[names[i]] = 1
}
{
  line = $0
  sub(/\r$/, "", line)
  sub(/^[ \t]+/, "", line)
  if (substr(line, 1, 2) != "#'") {
    # A line of code ends the block and the code section in it; a plain
    # comment line inside the block does not.
    if (substr(line, 1, 1) != "#") tag = ""
    next
  }
  body = substr(line, 3)
  if (match(body, /^[ \t]*@[A-Za-z0-9_]+/)) {
    tag = substr(body, RSTART, RLENGTH)
    sub(/^[ \t]*@/, "", tag)
  }
  in_code = (tag in code_tags)
  if (mode == "code") {
    if (in_code && tag != "examples" && tag != "examplesIf") {
      sub(/^[ \t]+/, "", body)
      sub(/[ \t]+$/, "", body)
      # The head of a tag is rebuilt with one space before its content.
      if (match(body, /^@[A-Za-z0-9_]+[ \t]+/)) {
        head = substr(body, 1, RLENGTH)
        sub(/[ \t]+$/, "", head)
        body = head " " substr(body, RLENGTH + 1)
      }
      print body
    }
    next
  }
  if (in_code) next
  n = split(body, words, /[ \t]+/)
  for (i = 1; i <= n; i++) if (words[i] != "") print words[i]
}
