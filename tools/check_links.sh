#!/usr/bin/env bash
# Reads the object files of every library and program the project builds
# and fails when
#   (a) a weak definition (a stand-in) is overridden by a strong definition
#       in another object of the same library: the stand-in never runs and
#       must be deleted;
#   (b) a weak reference names something that nothing in the program
#       defines, and the name is not listed in the file of still-missing
#       services (a call that is never made, or a service that nobody has
#       written down as missing);
#   (c) an entry of that file is stale: its name is defined now, or no
#       weak reference names it any more.
#
#   tools/check_links.sh MISSING_LIST BUILD_DIR --library NAME OBJECT... [--library NAME OBJECT...]
#
# MISSING_LIST holds one entry per line: the symbol, then, in words, the
# subsystem and the service it belongs to.  Blank lines and lines starting
# with "#" are comments.
set -euo pipefail
export LC_ALL=C
if [ $# -lt 4 ] || [ "$3" != --library ]; then
    echo "usage: $0 MISSING_LIST BUILD_DIR --library NAME OBJECT... [--library NAME OBJECT...]" >&2
    exit 2
fi
missing_list=$1
build_dir=${2%/}
shift 2
[ -r "$missing_list" ] || { echo "$0: cannot read $missing_list" >&2; exit 2; }

# One line per symbol of every object: library, object, type letter, name.
table=$(mktemp)
trap 'rm -f "$table"' EXIT
read_library() {
    # nm -A prints "object:address type name" for definitions and
    # "object: type name" for undefined symbols.
    nm -A "${@:2}" | awk -v lib="$1" '{
        obj = $0; sub(/:.*/, "", obj)
        line = substr($0, length(obj) + 2)
        n = split(line, f, " ")
        if (n >= 2) print lib "\t" obj "\t" f[n - 1] "\t" f[n]
    }' >>"$table"
}
library=
objects=()
while [ $# -gt 0 ]; do
    if [ "$1" = --library ]; then
        [ ${#objects[@]} -eq 0 ] || read_library "$library" "${objects[@]}"
        library=$2
        objects=()
        shift 2
        continue
    fi
    objects+=("$1")
    shift
done
[ ${#objects[@]} -eq 0 ] || read_library "$library" "${objects[@]}"

# The source file an object was compiled from (CMake names an object after
# its source: <build>/<folder>/CMakeFiles/<target>.dir/<source>.o, the
# source relative to <folder>).
source_of() {
    local o=${1#"$build_dir"/} folder rel
    folder=${o%%CMakeFiles/*}
    rel=${o#*CMakeFiles/*.dir/}
    rel=${rel#./}
    printf '%s%s' "$folder" "${rel%.o}"
}
# A name as a reader finds it in the code (C++ names demangled).
readable() {
    case $1 in
        _Z*) printf '%s (%s)' "$1" "$(c++filt "$1")" ;;
        *) printf '%s' "$1" ;;
    esac
}

status=0

# (a) Weak definitions (W, V) beside a strong definition (T, D, B, R, C,
# G, S) of the same name in the same library.
overridden=$(awk -F'\t' '
    $3 ~ /^[TDBRCGS]$/ { strong[$1 "\t" $4] = $2 }
    $3 ~ /^[WV]$/      { weak[$1 "\t" $4] = weak[$1 "\t" $4] "\n" $2 }
    END {
        for (k in weak) if (k in strong) {
            split(k, lk, "\t")
            n = split(weak[k], objs, "\n")
            for (i = 2; i <= n; i++) print lk[1] "\t" lk[2] "\t" objs[i] "\t" strong[k]
        }
    }' "$table" | sort -u)
if [ -n "$overridden" ]; then
    echo "Weak stand-ins that a real definition in the same library overrides (they never run):"
    while IFS=$'\t' read -r lib name weakobj strongobj; do
        echo "  $(source_of "$weakobj"): stand-in $(readable "$name") is overridden by the definition in $(source_of "$strongobj") (library $lib)"
    done <<<"$overridden"
    echo "  -> delete each stand-in named above."
    status=1
fi

# Names defined anywhere in the program, strongly or weakly.
defined=$(awk -F'\t' '$3 ~ /^[TDBRCGSWVui]$/ { print $4 }' "$table" | sort -u)
# Weak references (w, v undefined) with the files that make them.  Names
# reserved to the compiler and the C and C++ runtimes ("__...", "_" and a
# capital other than the C++ prefix "_Z") are theirs to define.
weakrefs=$(awk -F'\t' '$3 ~ /^[wv]$/ && $4 !~ /^(__|_[A-Y])/ { print $4 "\t" $2 }' "$table" | sort -u)
# The entries of the list: name and description.
listed=$(sed -e 's/#.*$//' "$missing_list" | awk 'NF { name = $1; $1 = ""; sub(/^ +/, ""); print name "\t" $0 }' | sort -u)

# (b) Weak references to names nothing defines and the list does not name.
unlisted=$(join -t $'\t' -v 1 <(printf '%s\n' "$weakrefs" | sed '/^$/d') \
                <(printf '%s\n' "$defined" | sed '/^$/d') \
           | join -t $'\t' -v 1 - <(printf '%s\n' "$listed" | cut -f1 | sed '/^$/d') || true)
if [ -n "$unlisted" ]; then
    echo "Weak references to names that nothing in the program defines:"
    while IFS=$'\t' read -r name obj; do
        echo "  $(source_of "$obj"): $(readable "$name") is defined nowhere"
    done <<<"$unlisted"
    echo "  -> when the call can never be made, delete it; when it reaches a service that is"
    echo "     still to be built, name the symbol in $missing_list with its subsystem and service."
    status=1
fi

# (c) Stale entries of the list, and entries without a description.
while IFS=$'\t' read -r name what; do
    [ -n "$name" ] || continue
    if [ -z "$what" ]; then
        echo "$missing_list: $name is listed without its subsystem and service"
        status=1
    fi
    if printf '%s\n' "$defined" | grep -qxF -- "$name"; then
        where=$(awk -F'\t' -v n="$name" '$4 == n && $3 ~ /^[TDBRCGSWVui]$/ { print $2 }' "$table" | head -1)
        echo "$missing_list: $name is listed as missing, but $(source_of "$where") defines it -> delete the entry"
        status=1
    elif ! printf '%s\n' "$weakrefs" | cut -f1 | grep -qxF -- "$name"; then
        echo "$missing_list: $name is listed as missing, but no weak reference names it any more -> delete the entry"
        status=1
    fi
done <<<"$listed"

if [ $status -eq 0 ]; then
    nweak=$(awk -F'\t' '$3 ~ /^[WV]$/ && $4 !~ /^_Z/ && $4 !~ /^DW\./' "$table" | cut -f4 | sort -u | wc -l)
    nlisted=$(printf '%s\n' "$listed" | sed '/^$/d' | wc -l)
    echo "links: $nweak weak stand-ins, none overridden; every weak reference is defined or among the $nlisted listed missing services"
fi
exit $status
