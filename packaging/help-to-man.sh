#!/usr/bin/env bash
# Writes a program's manual page (man(7) format) from its own --help output, so that the page
# can never say something the program's help does not.
#
#   help-to-man.sh PROGRAM NAME VERSION SUMMARY OUTPUT [SEE-ALSO...]
#
# How the help text is read: the first line is "Usage: ..."; lines at column 0 are filled
# text (a blank line starts a new paragraph); indented lines are kept as they are, in
# no-fill blocks, so that option tables keep their columns. "Options:" and "Environment:"
# become sections, a paragraph that starts with "Exit status:" becomes the EXIT STATUS
# section, and any other short line ending in ':' over an indented block a subsection.
set -euo pipefail

if [ $# -lt 5 ]; then
  echo "usage: $0 PROGRAM NAME VERSION SUMMARY OUTPUT [SEE-ALSO...]" >&2
  exit 2
fi
program=$1 name=$2 version=$3 summary=$4 out=$5
shift 5

help=$("$program" --help)
see_also=$(printf '%s\n' "$@")

printf '%s\n' "$help" | LC_ALL=C awk -v name="$name" -v version="$version" -v summary="$summary" \
  -v see_also="$see_also" '
# Text as roff reads it: backslashes and hyphens escaped, a leading control character defused.
function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.\047]/) s = "\\&" s
  return s
}
function closeBlock() {
  if (inBlock) print ".fi"
  inBlock = 0
}
function heading(s) {
  return s ~ /^[^ ].*:$/ && length(s) <= 60 && s !~ /:.*:/
}
{ lines[NR] = $0 }
END {
  if (lines[1] !~ /^Usage: /) {
    print name ": --help does not start with \"Usage: \"" > "/dev/stderr"
    exit 1
  }
  print ".TH " toupper(name) " 1 \"\" \"" name " " version "\" \"User Commands\""
  print ".nh"
  print ".ad l"
  print ".SH NAME"
  print roff(name) " \\- " roff(summary)
  print ".SH SYNOPSIS"
  usage = substr(lines[1], 8)
  split(usage, words, " ")
  print "\\fB" roff(words[1]) "\\fR" roff(substr(usage, length(words[1]) + 1))
  print ".SH DESCRIPTION"
  paragraph = 1
  for (i = 2; i <= NR; i++) {
    line = lines[i]
    if (line ~ /^[ \t]*$/) {
      closeBlock()
      paragraph = 1
      continue
    }
    if (line ~ /^[ \t]/) {
      if (!inBlock) {
        if (paragraph) print ".PP"
        print ".nf"
        inBlock = 1
        paragraph = 0
      }
      print roff(line)
      continue
    }
    if (inBlock) {
      closeBlock()
      paragraph = 1
    }
    if (paragraph && (line == "Options:" || line == "Environment:")) {
      print ".SH " toupper(substr(line, 1, length(line) - 1))
      paragraph = 0
      continue
    }
    if (paragraph && heading(line) && lines[i + 1] ~ /^[ \t]+[^ \t]/) {
      print ".SS \"" roff(substr(line, 1, length(line) - 1)) "\""
      paragraph = 0
      continue
    }
    if (paragraph && line ~ /^Exit status: /) {
      print ".SH \"EXIT STATUS\""
      line = substr(line, 14)
    } else if (paragraph) {
      print ".PP"
    }
    paragraph = 0
    print roff(line)
  }
  closeBlock()
  if (see_also != "") {
    print ".SH \"SEE ALSO\""
    n = split(see_also, refs, "\n")
    for (i = 1; i <= n; i++) {
      ref = refs[i]
      if (match(ref, /\([0-9]\)$/)) {
        printf ".BR %s %s%s\n", roff(substr(ref, 1, RSTART - 1)), substr(ref, RSTART), (i < n ? "," : "")
      } else {
        print roff(ref) (i < n ? "," : "")
      }
    }
  }
}' > "$out.tmp"
mv "$out.tmp" "$out"
