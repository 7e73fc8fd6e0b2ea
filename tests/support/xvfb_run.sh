#!/usr/bin/env bash
# Runs a test program under xvfb-run, which looks for a free display number
# from a number of the program's own: the window tests that a parallel run
# starts at once would otherwise all look from the same number, and a
# display whose server is just going away can be taken by a new one while
# the old one still answers its address (a test program then meets a
# server that refuses it: "Authorization required").  The number comes
# from the command line, so each test has its own place to look.
#   tests/support/xvfb_run.sh [xvfb-run options] PROGRAM [ARGS]...
key=$(printf '%s\n' "$@" | cksum | cut -d' ' -f1)
start=$(( 1000 + (key % 3000) * 16 ))
exec xvfb-run -n "$start" "$@"
