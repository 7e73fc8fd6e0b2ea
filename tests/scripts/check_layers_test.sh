#!/usr/bin/env bash
# The include-layer check on a small tree of its own, read against the
# project's layer table: it names each include that reaches up into a
# higher layer's private header (also through a relative path) and each
# folder without a layer, and passes what the table allows.
#   tests/scripts/check_layers_test.sh CHECKER LAYER_TABLE
set -uo pipefail
checker=$1
table=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# Each case: the source, the header it includes (made unless it is a
# public one), and the fault expected ("-" for none).
cases=(
  "core/objects/a.cpp|jpatcherlib/box/b_internal.h|private to jpatcherlib, a layer above core"
  "core/files/f.cpp|internals/lists/l_internal.h|private to internals, a layer above core"
  "core/runtime/startup.cpp|internals/numbers/n_internal.h|-"
  "core/objects/creation.cpp|internals/lists/l_internal.h|-"
  "core/data/d.cpp|jpatcherlib/json/j_internal.h|-"
  "core/runtime/s.cpp|timing/t_internal.h|-"
  "core/runtime/u.cpp|midisystem/ring/r_internal.h|private to midisystem, a layer above core"
  "core/runtime/v.cpp|zam/zam.h|-"
  "core/runtime/w.cpp|core/runtime/w_internal.h|-"
  "internals/i.cpp|jpatcherlib/box/b_internal.h|private to jpatcherlib, a layer above internals"
  "internals/k.cpp|midisystem/ring/r_internal.h|-"
  "jpatcherlib/box/c.cpp|core/objects/o_internal.h|-"
  "midisystem/m.cpp|timing/t_internal.h|-"
  "mididrivers/x/x.cpp|midisystem/ring/r_internal.h|-"
  "timing/t.cpp|zamremote/q_internal.h|private to zamremote, a layer above timing"
  "tests/test_t.cpp|jpatcherlib/box/b_internal.h|-"
)
expected=()
for c in "${cases[@]}"; do
    IFS='|' read -r src hdr fault <<<"$c"
    mkdir -p "$tree/$(dirname "$src")"
    echo "#include \"$hdr\"" >>"$tree/$src"
    case $hdr in zam/*) ;; *) mkdir -p "$tree/$(dirname "$hdr")"; touch "$tree/$hdr" ;; esac
    [ "$fault" = - ] || expected+=("$src: includes $hdr ($fault)")
done
# A header beside the file, reached by a relative path, counts as the
# folder it lies in.
mkdir -p "$tree/itmlib"
printf '#include "../internals/lists/l_internal.h"\n' >"$tree/itmlib/r.cpp"
expected+=("itmlib/r.cpp: includes internals/lists/l_internal.h (private to internals, a layer above itmlib)")
# A folder of sources that the table does not place; build folders are
# not read.
mkdir -p "$tree/stray" "$tree/build-x/core"
printf '#include "jpatcherlib/box/b_internal.h"\n' >"$tree/stray/s.cpp"
printf '#include "jpatcherlib/box/b_internal.h"\n' >"$tree/build-x/core/z.cpp"
expected+=("stray/s.cpp: stray/ has no layer in $table")

status=0
out=$("$checker" "$tree" "$table")
rc=$?
if [ $rc -ne 1 ]; then
    echo "the check answered $rc on a tree with faults, not 1"
    status=1
fi
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(printf '%s\n' "$out" | sort)
if [ "$want" != "$got" ]; then
    echo "faults expected:"; printf '%s\n' "$want"
    echo "faults reported:"; printf '%s\n' "$got"
    status=1
fi

# Without the faulty sources the same tree passes.
for f in $(printf '%s\n' "${expected[@]}" | sed 's/:.*//'); do rm -f "$tree/$f"; done
if ! "$checker" "$tree" "$table" >/dev/null; then
    echo "the check failed a tree whose includes the table allows:"
    "$checker" "$tree" "$table"
    status=1
fi
[ $status -eq 0 ] && echo "include-layer check: every case as expected"
exit $status
