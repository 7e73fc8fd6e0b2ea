#!/usr/bin/env bash
# Starts the application under a virtual display with "/sms ADDRESS" on its
# command line, once with a TCP port and once with a local socket name, and
# drives its remote server from a separate client process; then asks it to
# quit and checks that it ends cleanly.
#   remote_server.sh APP CLIENT
set -u
app="$1"
client="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
expected="new ok
new ok
get ok
method 0 <unknown>
setattr -1
getattr -1 0
free done"
status=0
name="zamtest$$"
for transport in tcp local; do
  if [ "$transport" = tcp ]; then
    port=$("$client" freeport)
    address="$port"
    url="zamremote://127.0.0.1:$port"
  else
    address="$name"
    url="$name"
  fi
  log="$work/console-$transport.txt"
  app_start "$log" "$app" /sms "$address"
  if ! app_wait_for "$log" "Zam: remote server listening"; then
    echo "$transport: the server did not start"; cat "$log"; status=1; app_quit; continue
  fi
  got=$("$client" "$url" 2>"$work/client-$transport.txt" | grep -E '^(new|get|method|setattr|getattr|free) ')
  if [ "$got" != "$expected" ]; then
    echo "$transport: the client got:"; echo "$got"; echo "expected:"; echo "$expected"
    cat "$work/client-$transport.txt"; status=1
  fi
  if grep -q "unable to open \[/sms\]\|unable to open \[$address\]" "$log"; then
    echo "$transport: /sms and its address were taken for files"; status=1
  fi
  if ! kill -0 "$app_pid" 2>/dev/null; then echo "$transport: the application stopped by itself"; status=1; fi
  app_quit; rc=$?
  [ "$rc" -eq 0 ] || { echo "$transport: exit status $rc"; cat "$log"; status=1; }
done
exit $status
