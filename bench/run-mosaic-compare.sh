#!/usr/bin/env bash
# Whole reads of multi-image files (bench/MosaicReadBench.cpp) by this tree's build beside builds
# of earlier commits, in one session on the same files: per read the best of three times of each
# build, this tree's time over each earlier build's (below 1: faster now), the peak heap, and
# whether the pixels agree; then the times summed per magnification and over all.
#
#   bench/run-mosaic-compare.sh COMMIT...   (each COMMIT is checked out as a worktree under
#                                            QUARN_COMPARE_DIR, default /tmp/quarn-compare, with
#                                            this tree's benchmark source, and built there;
#                                            QUARN_BENCH_DIR: where the files go; QUARN_CPU: the
#                                            core the runs are pinned to, default 2)
#   bench/run-mosaic-compare.sh --swath COMMIT...     the swaths instead (this tree's build under
#                                                     ulimit -n 256, the others' with the
#                                                     descriptors the shell allows)
#   bench/run-mosaic-compare.sh --windows COMMIT...   no timing: every one-row and one-column
#       window of the files read by each build (QUARN_JOBS files at once, default 6); the windows
#       that fail in this tree where the whole read succeeds, and those whose status or pixels
#       differ from an earlier build's where that build read them (QUARN_ONLY=TEXT: only the
#       files whose path holds TEXT)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=
case ${1:-} in --swath | --windows) mode=$1; shift ;; esac
[ $# -ge 1 ] || { echo "usage: bench/run-mosaic-compare.sh [--swath|--windows] COMMIT..." >&2; exit 2; }

here=$(pwd)
compare=${QUARN_COMPARE_DIR:-/tmp/quarn-compare}
cpu=${QUARN_CPU:-2}
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target mosaic_read_bench
programs=("$here/build-bench/bench/mosaic_read_bench")
names=("this tree")

for commit in "$@"; do
    tree="$compare/$(git rev-parse --short "$commit")"
    [ -d "$tree" ] || git worktree add --detach "$tree" "$commit" >/dev/null
    # This tree's benchmark and its files, built against that commit's libraries.
    cp bench/MosaicReadBench.cpp tests/support/FdStream.h tests/support/SceneBufferSamples.h \
        tests/support/ImageRowFile.h "$tree/bench/"
    mkdir -p "$tree/bench/files"
    cp -r bench/files/mosaic-speed "$tree/bench/files/"
    # A commit of the flat layout (before the sources went into folders): each header the
    # benchmark names by its folder is found by its name alone.
    mkdir -p "$tree/bench/compat"
    for header in $(grep -ho '#include "[a-z]*/[A-Za-z0-9]*\.h"' bench/MosaicReadBench.cpp \
        tests/support/FdStream.h tests/support/SceneBufferSamples.h tests/support/ImageRowFile.h |
        cut -d'"' -f2 | sort -u); do
        if [ ! -e "$tree/image_core/$header" ] && [ ! -e "$tree/raster_formats/$header" ]; then
            mkdir -p "$tree/bench/compat/$(dirname "$header")"
            echo "#include <$(basename "$header")>" >"$tree/bench/compat/$header"
        fi
    done
    if ! grep -q mosaic_read_bench "$tree/bench/CMakeLists.txt"; then
        sed -n '/^# Whole reads of multi-image files/,$p' bench/CMakeLists.txt >>"$tree/bench/CMakeLists.txt"
        echo 'target_include_directories(mosaic_read_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/compat)' \
            >>"$tree/bench/CMakeLists.txt"
    fi
    (cd "$tree" && cmake --preset bench >/dev/null && cmake --build --preset bench --target mosaic_read_bench)
    programs+=("$tree/build-bench/bench/mosaic_read_bench")
    names+=("$commit")
done

"${programs[0]}" ${mode:+$mode} --write-only
out=$(mktemp -d)
if [ "$mode" = --windows ]; then
    "${programs[0]}" --windows --list-files | grep -F -- "${QUARN_ONLY:-}" >"$out/files"
    for i in "${!programs[@]}"; do
        mkdir -p "$out/$i"
        xargs -P "${QUARN_JOBS:-6}" -I{} sh -c \
            "'${programs[$i]}' --windows --only='{}' >'$out/$i/'\$(basename '{}').txt" <"$out/files"
        cat "$out/$i"/*.txt >"$out/$i.txt"
    done
    python3 - "$out" "${names[@]}" <<'EOF'
import sys
out, names = sys.argv[1], sys.argv[2:]
def load(i):
    reads = {}
    for line in open(f"{out}/{i}.txt"):
        name, mag, kind, at, status, crc = line.split()
        reads[(name, mag, kind, at)] = (int(status), crc)
    return reads
runs = [load(i) for i in range(len(names))]
here = runs[0]
wholeOk = {(k[0], k[1]) for k, v in here.items() if k[2] == "whole" and v[0] == 0}
windows = [k for k in here if k[2] != "whole" and (k[0], k[1]) in wholeOk]
failing = [k for k in windows if here[k][0] != 0]
print(f"{len(windows)} one-row and one-column windows of {len({k[0] for k in windows})} files, "
      f"at magnifications where the whole read succeeds; failing in this tree: {len(failing)}")
for k in failing[:20]:
    print("  fails:", *k, "status", here[k][0])
for name, run in zip(names[1:], runs[1:]):
    read = [k for k in here if run.get(k, (1, None))[0] == 0]
    differ = [k for k in read if here[k] != run[k]]
    failed = [k for k in windows if run.get(k, (0, None))[0] != 0]
    print(f"{name}: fails {len(failed)} of those windows; of the {len(read)} reads it reads "
          f"(windows and whole), {len(differ)} differ in this tree")
    for k in differ[:20]:
        print("  differs:", *k, here[k], run[k])
EOF
    rm -r "$out"
    exit 0
fi
for round in 1 2 3; do
    for i in "${!programs[@]}"; do
        if [ "$mode" = --swath ] && [ "$i" = 0 ]; then
            (ulimit -n 256 && taskset -c "$cpu" "${programs[$i]}" --swath \
                --benchmark_format=json >"$out/$i-$round.json")
        else
            taskset -c "$cpu" "${programs[$i]}" ${mode:+$mode} --benchmark_format=json \
                >"$out/$i-$round.json"
        fi
    done
done

python3 - "$out" "${names[@]}" <<'EOF'
import json, sys, glob, collections
out, names = sys.argv[1], sys.argv[2:]
runs = []  # per build: {name: (best ms, heap MB, crc)}
for i in range(len(names)):
    best = {}
    for path in sorted(glob.glob(f"{out}/{i}-*.json")):
        for b in json.load(open(path))["benchmarks"]:
            if b.get("error_occurred"):
                best.setdefault(b["name"].replace("/iterations:1", ""),
                                (float("nan"), 0, b.get("error_message")))
                continue
            name, ms = b["name"].replace("/iterations:1", ""), b["real_time"]
            prev = best.get(name)
            if prev is None or ms < prev[0]:
                best[name] = (ms, b.get("heap_MB", 0), b.get("crc"))
    runs.append(best)
order = list(runs[0].keys())
head = "read".ljust(50) + "".join(f"{n[:12]:>14}" for n in names) + "".join(
    f"{'/' + n[:10]:>14}" for n in names[1:]) + "   heap MB (each build)   pixels"
print(head)
sums = collections.defaultdict(lambda: [0.0] * len(names))
for name in order:
    times = [r.get(name, (float("nan"), 0, None))[0] for r in runs]
    heaps = [r.get(name, (0, 0, None))[1] for r in runs]
    crcs = [r.get(name, (0, 0, None))[2] for r in runs]
    same = "same" if all(c == crcs[0] for c in crcs) else "DIFFER"
    line = name[5:50].ljust(50) + "".join(f"{t:14.1f}" for t in times)
    line += "".join(f"{times[0] / t:14.2f}" for t in times[1:])
    line += "   " + " / ".join(f"{h:.2f}" for h in heaps) + "   " + same
    print(line)
    mag = name.rsplit("/", 1)[-1]
    for key in (mag, "all"):
        for i, t in enumerate(times):
            sums[key][i] += t
print()
for key, totals in sums.items():
    print(f"sum {key}".ljust(50) + "".join(f"{t:14.1f}" for t in totals) +
          "".join(f"{totals[0] / t:14.2f}" for t in totals[1:]))
EOF
rm -r "$out"
