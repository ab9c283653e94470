#!/usr/bin/env bash
# Builds the handler (preset release: Release, into build/), registers it with its property
# schema, and shows the properties of the files given, or of samples/ when none are given. The
# files are taken as the caller gave them, relative to the caller's folder.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

"$root/scripts/install-deps.sh"
# The presets are found in the project's folder.
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release)

props=$root/build/tools/quarn-props
"$props" register
if [ $# -eq 0 ]; then
    cd "$root"
    set -- samples/*
fi
"$props" show "$@"
