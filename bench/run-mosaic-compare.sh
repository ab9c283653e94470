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
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/run-mosaic-compare.sh COMMIT..." >&2; exit 2; }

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
        "$tree/bench/"
    mkdir -p "$tree/bench/files"
    cp -r bench/files/mosaic-speed "$tree/bench/files/"
    # A commit of the flat layout (before the sources went into folders): each header the
    # benchmark names by its folder is found by its name alone.
    mkdir -p "$tree/bench/compat"
    for header in $(grep -ho '#include "[a-z]*/[A-Za-z0-9]*\.h"' bench/MosaicReadBench.cpp \
        tests/support/FdStream.h tests/support/SceneBufferSamples.h | cut -d'"' -f2 | sort -u); do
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

"${programs[0]}" --write-only
out=$(mktemp -d)
for round in 1 2 3; do
    for i in "${!programs[@]}"; do
        taskset -c "$cpu" "${programs[$i]}" --benchmark_format=json >"$out/$i-$round.json"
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
