#!/bin/sh
# Opens a GTKWave save file on a virtual display and writes what GTKWave shows as a PNG, to
# check by eye what a save file's first screen holds (Debian packages gtkwave, xvfb,
# imagemagick):
#   simhost run --stimulus examples/pulse_rejected.stim --wave p.fst --gtkw p.gtkw
#   scripts/gtkwave-screenshot.sh p.gtkw p.png
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 SAVE.gtkw OUT.png" >&2
    exit 2
fi
display=":$(( $$ % 400 + 100 ))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" gtkwave "$1" >/dev/null 2>&1 &
viewer=$!
sleep 5  # GTKWave loads the waveform and draws
DISPLAY="$display" import -window root "$2"
kill "$viewer" 2>/dev/null || true
