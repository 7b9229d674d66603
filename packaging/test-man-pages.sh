#!/usr/bin/env bash
# Checks each manual page against the --help of its program: the page formats without a groff
# warning, and every word of the help text appears on the formatted page, in order (headings
# may change case and lose their colon). A roff escape gone wrong shows up as a missing word.
#
#   test-man-pages.sh PROGRAM PAGE [PROGRAM PAGE...]
set -uo pipefail
if ! command -v groff >/dev/null; then
  echo "groff not found (Debian package groff-base): skipped"
  exit 77
fi

# One word per line, lower case, without a trailing colon.
words() { tr -s ' \t' '\n\n' | sed -e '/^$/d' -e 's/:$//' | tr '[:upper:]' '[:lower:]'; }

failed=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  warnings=$(LC_ALL=C groff -man -ww -z -Tascii "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: groff warns:"
    echo "$warnings"
    failed=1
  fi
  # The usage line becomes the synopsis without its "Usage:".
  "$program" --help | sed '1s/^Usage: //' | words >"$page.help-words"
  LC_ALL=C groff -man -Tascii -P-c -P-b -P-u -P-o -rLL=200n "$page" 2>/dev/null | words >"$page.page-words"
  # Walk the page's words, consuming the help's words in order.
  missing=$(awk 'NR == FNR { want[++n] = $0; next }
                 i < n && $0 == want[i + 1] { i++ }
                 END { if (i < n) print "first missing word: \"" want[i + 1] "\" (word " i + 1 " of " n ")" }' \
            "$page.help-words" "$page.page-words")
  if [ -n "$missing" ]; then
    echo "$page does not carry the text of $program --help; $missing"
    failed=1
  fi
done
exit $failed
