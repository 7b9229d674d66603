#!/bin/sh
# A program whose --help holds what roff would take for its own: lines that begin with a
# dot or a quote, backslash escapes, font changes, a trailing backslash.
cat <<'HELP'
Usage: awkward [--level N] 'PATTERN' FILE...

Reads FILE... and prints the lines that match PATTERN.
.profile and other names that begin with a dot are read too;
'single quotes' at the start of a line, and \fB, \n, C:\data\ and \\ as written.
A line may end in a backslash \

Options:
  --level N   how deep to look (default 1); \- and -- stay as they are
.dotted       a column-0 line that starts a paragraph with a dot

Exit status: 0 when a line matched, 1 when none did,
2 for a bad option.
HELP
