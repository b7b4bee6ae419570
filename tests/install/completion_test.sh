#!/usr/bin/env bash
# The bash completion of simhost, called as bash calls it: commands, options, file options and
# signal names from the manifest (never by loading the model).
#   completion_test.sh COMPLETION_FILE SIMHOST MANIFEST SCRATCH_DIR
set -uo pipefail
completion=$1 simhost=$2 manifest=$3 dir=$4
rm -rf "$dir" && mkdir -p "$dir" || exit 1
# shellcheck source=/dev/null
source "$completion"
failures=0
expect() {  # expect "WANTED WORDS" WORD...: completes the last word of the line
    local wanted=$1
    shift
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _simhost
    local got="${COMPREPLY[*]}"
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: [$*] gave [$got], expected [$wanted]"
        failures=$((failures + 1))
    fi
}
inputs="input_1 input_10 input_11 input_12 input_13"
expect "run info eval --help --version" "$simhost" ""
expect "info" "$simhost" "i"
expect "--stats --stimulus --stop-delta --stop-time" "$simhost" run --st
expect "--ac" "$simhost" eval --model x.so --a
expect "$inputs" "$simhost" run --signals input_1
expect "output,input_1 output,input_10 output,input_11 output,input_12 output,input_13" "$simhost" run --signals output,input_1
expect "rise_time_13" "$simhost" run --stimulus a.stim --exclude rise_time_13
# Another model's manifest, beside its library or given on its own; the library itself is never
# loaded (it is not even there), and a missing manifest completes nothing.
sed 's/"input_0"/"zz_top"/' "$manifest" >"$dir/other.json"
expect "zz_top" "$simhost" run --model "$dir/libother.so" --include zz
expect "zz_top" "$simhost" run --model="$dir/libother.so.1" --signals z
expect "zz_top" "$simhost" run --manifest "$dir/other.json" --signals z
expect "" "$simhost" run --model "$dir/libnone.so" --signals z
# A manifest that is not JSON, or names a signal with a shell metacharacter, gives no names.
printf '{"signals": [' >"$dir/broken.json"
expect "" "$simhost" run --manifest "$dir/broken.json" --signals ""
printf '{"signals": [{"name": "$(touch %s/pwned)"}, {"name": "ok_name"}]}' "$dir" >"$dir/odd.json"
expect "ok_name" "$simhost" run --manifest "$dir/odd.json" --signals ""
[[ ! -e $dir/pwned ]] || { echo "FAIL: a signal name was run"; failures=$((failures + 1)); }
# File options complete file names.
touch "$dir/w.fst" "$dir/s.stim"
expect "$dir/w.fst" "$simhost" run --wave "$dir/w."
expect "$dir/s.stim" "$simhost" run --stimulus "$dir/s."
rm -rf "$dir"
[[ $failures -eq 0 ]] || exit 1
echo "completion: all cases pass"
