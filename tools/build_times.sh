#!/usr/bin/env bash
# Where a build tree's compile time went, from ninja's log of it: the CPU-bound steps (compiles, precompiled
# headers, links) summed per target, largest first, then the slowest single steps. The times are wall times of
# each step, so they include whatever else the machine ran at the time: compare them at a similar load.
#
#   tools/build_times.sh BUILD_DIR [N]     the N largest targets and steps (default 12)
set -euo pipefail
build_dir=${1:?usage: tools/build_times.sh BUILD_DIR [N]}
top=${2:-12}
log="$build_dir/.ninja_log"
[ -f "$log" ] || { echo "no $log"; exit 2; }
# Log lines: start end mtime output hash (milliseconds); a step run again replaces its earlier line.
steps=$(awk 'NR > 1 && !/^#/ { last[$4] = ($2 - $1) / 1000 } END { for (out in last) printf "%.1f %s\n", last[out], out }' "$log")
[ -n "$steps" ] || { echo "== $log holds no build step"; exit 0; }
echo "$steps" | awk '{ n++; s += $1 } END { printf "== %s: %d build steps, %.0f s in all (sum of step times)\n", FILENAME == "-" ? "steps" : FILENAME, n, s }' |
    sed "s|^== steps|== $build_dir|"
echo "$steps" | awk '{
        target = $2
        if (match(target, /CMakeFiles\/[^\/]+\.dir\//)) target = substr(target, RSTART + 11, RLENGTH - 16)
        else sub(/.*\//, "", target)
        time[target] += $1; count[target]++
    } END { for (t in time) printf "   %7.1f s %4d steps  %s\n", time[t], count[t], t }' | sort -rn | head -n "$top"
echo "== slowest steps"
echo "$steps" | sort -rn | head -n "$top" | awk '{ printf "   %7.1f s  %s\n", $1, $2 }'
