#!/usr/bin/env bash
# quarn-props as three separate processes: register, show, unregister; then show refuses. Between
# them: show past files it cannot open, library statuses, help and usage, unusable registries.
set -u
props=$1
samples=$2
work=$(mktemp -d /tmp/quarn-cli-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QUARN_REGISTRY=$work/registry.db
fail() { echo "FAILED: $*"; exit 1; }

"$props" register >/dev/null || fail "register"
out=$("$props" show "$samples/raster-gen3-lossless.qg3" "$samples/raster-gen4-lossy.qg4" \
      "$samples/raster-gen2.qg2" "$samples/lidar-lossless.qrn" "$samples/lidar-lossy-rgb-time.qg4" \
      "$samples/lidar-no-count.qrn" "$samples/raster-gen4-two-images.qg4") || fail "show: $out"
echo "$out"
expect_line() {
    echo "$out" | sed -n "$1p" | grep -q -P "^\Q$2\E\t0x00000000\t$3\t$4\$" || fail "line $1: $(echo "$out" | sed -n "$1p")"
}
expect_line 1 "$samples/raster-gen3-lossless.qg3" "QG3 Raster" "Lossless"
expect_line 2 "$samples/raster-gen4-lossy.qg4" "QG4 Raster" "13:1"
expect_line 3 "$samples/raster-gen2.qg2" "QG2 Raster" "10:1"
expect_line 4 "$samples/lidar-lossless.qrn" "QG4 LiDAR" "Lossless"
expect_line 5 "$samples/lidar-lossy-rgb-time.qg4" "QG4 LiDAR" "15:1"
expect_line 6 "$samples/lidar-no-count.qrn" "QG4 LiDAR" ""
expect_line 7 "$samples/raster-gen4-two-images.qg4" "QG4 Raster" "2:1"

bad=$work/version7.qrn
printf 'qrnd\007\000\000\000\000\000\000\000\000\000\000\000' > "$bad"
out=$("$props" show "$bad"); status=$?
[ $status -eq 1 ] || fail "a failed Initialize exits 1 (got $status)"
echo "$out" | grep -q $'\t0x80004005\tQG7 LiDAR\t$' || fail "version 7: $out"

# show goes on past what it cannot open or has no handler for, with a line on stderr for each,
# and exits 1; a positive library status is no S_OK either (a raster cut short: 2001).
head -c 100 "$samples/raster-gen4-lossy.qg4" > "$work/cut.qg4"
out=$("$props" show "$samples/raster-gen2.qg2" /nonexistent/file.qrn "$samples/../README.md" \
      "$work/cut.qg4" "$samples/lidar-lossless.qrn" 2>"$work/err"); status=$?
[ $status -eq 1 ] || fail "show past missing files exits 1 (got $status)"
[ "$(echo "$out" | cut -f1,2)" = "$samples/raster-gen2.qg2"$'\t'0x00000000$'\n'"$work/cut.qg4"$'\t'0x000007D1$'\n'"$samples/lidar-lossless.qrn"$'\t'0x00000000 ] ||
    fail "show past missing files: $out"
grep -q "cannot open /nonexistent/file.qrn: no such file" "$work/err" &&
    grep -q "README.md: no property handler is registered for .md" "$work/err" ||
    fail "show past missing files, stderr: $(cat "$work/err")"
"$props" show "$work/cut.qg4" >/dev/null; [ $? -eq 1 ] || fail "a library status exits 1"

# --help and -h on stdout with exit 0; a mistake prints the usage on stderr with exit 2.
for h in --help -h; do
    out=$("$props" $h 2>&1 >/dev/null) && [ -z "$out" ] || fail "$h: exit or stderr: $out"
    out=$("$props" $h)
    for word in "register [--user] [--module PATH]" "unregister [--user] [--module PATH]" \
                "show [--module PATH] FILE" "tab-separated" "exit status" QUARN_REGISTRY; do
        echo "$out" | grep -qF -- "$word" || fail "$h lacks $word"
    done
done
out=$("$props" bogus 2>&1 >/dev/null); [ $? -eq 2 ] || fail "usage error exits 2"
echo "$out" | grep -q "^usage: quarn-props" || fail "usage on stderr: $out"
[ -z "$("$props" bogus 2>/dev/null)" ] || fail "usage error prints on stdout"

# A registry that is not a database, or cannot be read, or is no regular file (a folder, a FIFO,
# a device), is named with its path by every command, exit 2, and left as it was, nothing made
# beside it.
echo x > "$work/text.db"; mkdir "$work/folder.db"; mkfifo "$work/fifo.db"
rm -f /dev/null-journal 2>/dev/null
for registry in "$work/text.db" "$work/folder.db" "$work/fifo.db" /dev/null; do
    case $registry in *text.db) why="is not a registry database" ;; *) why="cannot be read" ;; esac
    for command in "show $samples/raster-gen2.qg2" register unregister; do
        err=$(QUARN_REGISTRY=$registry timeout 20 "$props" $command 2>&1 >/dev/null); status=$?
        [ $status -eq 2 ] || fail "$command on $registry exits 2 (got $status)"
        echo "$err" | grep -qF "the registry $registry $why" || fail "$command on $registry: $err"
    done
    [ ! -e "$registry-journal" ] && [ ! -e "$registry-wal" ] || fail "a file was made beside $registry"
done
[ "$(cat "$work/text.db")" = x ] || fail "the text registry was changed"

# What is not a regular file is refused at once: a FIFO without a writer, a folder, a device.
odd=$work/odd; mkdir "$odd"
mkfifo "$odd/fifo.qrn"; mkdir "$odd/folder.qrn"; ln -s /dev/zero "$odd/zero.qrn"
for f in fifo folder zero; do
    err=$(timeout 20 "$props" show "$odd/$f.qrn" 2>&1 >/dev/null); status=$?
    [ $status -eq 1 ] || fail "$f exits 1 at once (got $status)"
    echo "$err" | grep -q "not a regular file" || fail "$f message: $err"
done

"$props" unregister >/dev/null || fail "unregister"
err=$("$props" show "$samples/raster-gen3-lossy.qg3" 2>&1 >/dev/null); status=$?
[ $status -eq 1 ] || fail "show after unregister exits 1 (got $status)"
echo "$err" | grep -q "no property handler is registered for .qg3" || fail "message: $err"

"$props" register --user >/dev/null || fail "register --user"
"$props" show "$samples/raster-gen4-lossless.qg4" | grep -q $'\tQG4 Raster\tLossless$' || fail "show per user"
"$props" unregister --user >/dev/null || fail "unregister --user"
echo "1 passed, 0 failed"
