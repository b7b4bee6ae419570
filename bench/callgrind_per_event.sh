#!/bin/sh
# Instructions per stimulus event, all threads, counted by callgrind: `simhost run` on a
# stimgen stimulus of N events (seed 6) less the same run on a 1-event stimulus (start-up:
# loading, elaboration, the threads, the summary), divided by N - 1.
#
#   bench/callgrind_per_event.sh BUILD_DIR [EVENTS] [none|fst|vcd] [OUT_DIR] [text|binary]
#
# binary: the same events in the binary stimulus form (stimgen --binary).
# BUILD_DIR holds cli/simhost and tools/stimgen. OUT_DIR (default a temporary directory)
# keeps the stimuli, the callgrind files (callgrind_annotate them for the parts) and waves.
set -eu
build=$1
events=${2:-200000}
wave=${3:-none}
out=${4:-$(mktemp -d)}
form=${5:-text}
mkdir -p "$out"
simhost=$build/cli/simhost
stimgen=$build/tools/stimgen
case $form in
text) ext=stim gen="" ;;
binary) ext=bin gen="--binary" ;;
esac
for n in "$events" 1; do
    # shellcheck disable=SC2086
    [ -f "$out/s$n.$ext" ] || "$stimgen" --events "$n" --seed 6 $gen --out "$out/s$n.$ext"
done
count() {  # count N: instructions of one run on the N-event stimulus
    case $wave in
    none) opts="--no-vcd" ;;
    fst) opts="--no-vcd --wave $out/w$1.fst" ;;
    vcd) opts="--vcd $out/w$1.vcd" ;;
    esac
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$wave.$form.$1" \
        "$simhost" run --quiet --stimulus "$out/s$1.$ext" $opts >/dev/null 2>"$out/cg.$wave.$form.$1.log"
    sed -n 's/^summary: //p' "$out/cg.$wave.$form.$1"
}
small=$(count 1)
large=$(count "$events")
echo "$wave, $form: $large - $small instructions over $((events - 1)) events:" \
    "$(( (large - small) / (events - 1) )) per event (callgrind files in $out)"
