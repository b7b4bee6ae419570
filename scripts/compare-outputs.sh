#!/bin/sh
# Byte-for-byte comparison of two simhost builds' outputs: the VCD, the FST, the summary and
# messages (the wall time left out) and the exit status of `simhost run` on the examples, the
# tests/ghdl cases and fault stimuli, and stimgen stimuli at several resolutions. A change that
# must not alter any output (a faster path, a restructuring) is checked against the build before
# it:
#
#   git archive main | tar -x -C /tmp/before && cmake -S /tmp/before -B /tmp/before/build \
#       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
#       cmake --build /tmp/before/build -j4 --target simhost_cli stimgen
#   scripts/compare-outputs.sh /tmp/before/build build/default [WORK_DIR]
#
# Each build dir holds cli/simhost (with its model beside it) and tools/stimgen (the first
# build's makes the stimuli). Prints one line a difference and exits 1 if there is any.
set -eu
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=${3:-$(mktemp -d)}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work/stim"
work=$(cd "$work" && pwd)
rm -f "$work"/scaled.*

# The stimuli: name and file, one a line.
list=$work/stimuli
: >"$list"
for f in "$src"/examples/*.stim "$src"/tests/ghdl/cases/*.stim "$src"/tests/ghdl/faults/*.stim; do
    echo "$(basename "$(dirname "$f")")_$(basename "$f" .stim) $f" >>"$list"
done
for events in 1 1000 200000; do
    for seed in 1 6; do
        f=$work/stim/gen_${events}_$seed.stim
        [ -f "$f" ] || "$old/tools/stimgen" --events "$events" --seed "$seed" --out "$f"
        echo "gen_${events}_$seed $f" >>"$list"
    done
done
# A stimulus in the other shapes the reader knows: capitals, tabs, comments, carriage
# returns, blank lines, deltas of many digits.
f=$work/stim/shapes.stim
sed -n '2,4000p' "$work/stim/gen_200000_6.stim" | awk '
    NR % 7 == 0 { gsub(/input/, "INPUT") }
    NR % 11 == 0 { gsub(/ /, "\t") }
    NR % 13 == 0 { $0 = $0 "   # comment" }
    NR % 17 == 0 { $0 = $0 "\r" }
    NR % 19 == 0 { print "" }
    { print }' >"$f"
echo "shapes $f" >>"$list"

status=0
run() {  # run BUILD TAG NAME STIM RESOLUTION TAG_OF_IT: outputs in $work/TAG/NAME.RES.*
    dir=$work/$2
    mkdir -p "$dir"
    out=$3.$6
    set +e
    (cd "$dir" && "$1/cli/simhost" run --stimulus "$4" --resolution "$5" --vcd "$out.vcd" \
        --wave "$out.fst" >"$out.stdout" 2>"$out.stderr")
    echo $? >"$dir/$out.status"
    set -e
    sed -i 's/[0-9.]* s wall/- s wall/' "$dir/$out.stdout" "$dir/$out.stderr"
}
# Each generated stimulus also scaled to each resolution (its counts times the resolution in
# fs, as many zeros appended), so that it runs to its end there.
zeros() { case $1 in 1fs) echo "" ;; 1ps) echo 000 ;; 10ps) echo 0000 ;; 1ns) echo 000000 ;; 100ns) echo 00000000 ;; esac; }
count=0
while read -r name file; do
    for res in "1 fs" "1 ps" "10 ps" "1 ns" "100 ns"; do
        r=$(echo "$res" | tr -d ' ')
        case $name in
        gen_*)
            scaled=$work/stim/${name}_$r.stim
            [ -f "$scaled" ] || awk -v z="$(zeros "$r")" '!/^#/ { $1 = $1 z } { print }' "$file" >"$scaled"
            echo "${name}_scaled $scaled" >>"$work/scaled.$r"
            ;;
        esac
        run "$old" old "$name" "$file" "$res" "$r"
        run "$new" new "$name" "$file" "$res" "$r"
        for ext in status stdout stderr vcd fst; do
            a=$work/old/$name.$r.$ext
            b=$work/new/$name.$r.$ext
            if [ -e "$a" ] || [ -e "$b" ]; then
                if ! cmp -s "$a" "$b"; then
                    echo "differs: $name at $res: $ext ($a $b)"
                    status=1
                fi
            fi
        done
        count=$((count + 1))
    done
done <"$list"
for r in 1fs 1ps 10ps 1ns 100ns; do
    res=$(echo "$r" | sed 's/[a-z]*$/ &/')
    while read -r name file; do
        run "$old" old "$name" "$file" "$res" "$r"
        run "$new" new "$name" "$file" "$res" "$r"
        for ext in status stdout stderr vcd fst; do
            a=$work/old/$name.$r.$ext
            b=$work/new/$name.$r.$ext
            if ! cmp -s "$a" "$b"; then
                echo "differs: $name at $res: $ext ($a $b)"
                status=1
            fi
        done
        count=$((count + 1))
    done <"$work/scaled.$r"
done
echo "$count runs compared (VCD, FST, stdout, stderr, exit status): $([ $status = 0 ] && echo same || echo DIFFERENT)"
exit $status
