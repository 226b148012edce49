#!/usr/bin/env bash
# Builds and runs the transfer benchmarks and prints one line per goal: the
# client's time over the standard tools' time for the same work on the same
# text-like data, and the client's peak memory.
#
#   scripts/bench.sh            # the whole set, a few minutes
#   HV_BENCH_BIG=256 scripts/bench.sh   # a smaller large file (MiB)
#   HV_BENCH_BASELINE=/path/to/old/hv_bench_client scripts/bench.sh
#                               # the code a change started from, beside it
#
# Data and workspaces go to HV_BENCH_TMPFS (default /dev/shm) and
# HV_BENCH_DISK (default /var/tmp); about 4 GiB of memory file system is used
# at the peak. Extra arguments go to the benchmark program.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${HV_BENCH_BUILD:-$here/build}"

"$here/scripts/install-deps.sh"
for tool in zstd b3sum tar openssl python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" hv_transfer_bench hv_bench_client >/dev/null

out="$(mktemp --suffix=.json)"
trap 'rm -f "$out"' EXIT
"$build/bench/hv_transfer_bench" --benchmark_out="$out" --benchmark_out_format=json "$@" >&2

python3 - "$out" <<'PY'
import json, sys

runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"].split("/iterations")[0]
    runs[name] = b

# (benchmark, what is measured, counter, goal, unit)
goals = [
    ("BM_ContentHash", "content hash (SHA-512), 1 GiB, vs openssl dgst -sha512", "ratio", 1.05, "x"),
    ("BM_CheckHash", "check hash (BLAKE3), 1 GiB, vs b3sum --num-threads 1 --no-mmap", "ratio", 1.05, "x"),
    ("BM_UploadEncode", "upload encode, 1 GiB, vs zstd -1 + b3sum of its output", "ratio", 1.05, "x"),
    ("BM_DownloadDecode", "download decode, 1 GiB, vs zstd -d + b3sum of its input", "ratio", 1.2, "x"),
    ("BM_SyncLarge/disk:0", "sync of one 1 GiB file (tmpfs), vs the decode floor", "ratio", 1.2, "x"),
    ("BM_SyncLarge/disk:1", "sync of one 1 GiB file (disk), vs the decode floor", "ratio", 1.2, "x"),
    ("BM_SyncSmallFiles/disk:0/files:10000", "sync of 10,000 files of 4 KiB (tmpfs), vs tar -x", "ratio", 2.0, "x"),
    ("BM_SyncSmallFiles/disk:1/files:10000", "sync of 10,000 files of 4 KiB (disk), vs tar -x", "ratio", 2.0, "x"),
    ("BM_SubmitLarge", "submit of one 1 GiB file, vs the tools' hashes and encode", "ratio", 1.2, "x"),
    ("BM_SubmitSmallFiles/files:10000", "submit of 10,000 files of 4 KiB, vs tar -c + the tools' hashes and encode", "ratio", 2.0, "x"),
    ("BM_SubmitSmallFiles/files:100000", "submit of 100,000 files of 4 KiB, vs tar -c + the tools' hashes and encode", "ratio", 2.0, "x"),
    ("BM_SyncSmallFiles/disk:0/files:100000", "client peak memory, sync of 100,000 files", "peak_MiB", 64.0, " MiB"),
    ("BM_SubmitSmallFiles/files:100000", "client peak memory, submit of 100,000 files", "peak_MiB", 64.0, " MiB"),
]
others = [
    ("BM_SyncSmallFiles/disk:0/files:100000", "sync of 100,000 files of 4 KiB (tmpfs), vs tar -x"),
]

def fmt(value, unit):
    return f"{value:.2f}{unit}" if unit == "x" else f"{value:.1f}{unit}"

def before(b, counter, unit):
    """The baseline client's figure in the same run, when one was given."""
    if "baseline_s" not in b:
        return ""
    value = b["baseline_" + counter]
    return f"; before: {fmt(value, unit)} (client {b['baseline_s']:.2f} s, peak {b['baseline_peak_MiB']:.1f} MiB)"

missed = 0
print()
for name, what, counter, goal, unit in goals:
    b = runs.get(name)
    if b is None or b.get("error_occurred") or counter not in b:
        print(f"{what}: not measured ({(b or {}).get('error_message', 'not run')})")
        missed += 1
        continue
    value = b[counter]
    detail = f"client {b['client_s']:.2f} s, tools {b['tools_s']:.2f} s"
    if "peak_MiB" in b and counter != "peak_MiB":
        detail += f", peak {b['peak_MiB']:.1f} MiB"
    detail += before(b, counter, unit)
    verdict = "met" if value <= goal else f"MISSED by {100 * (value / goal - 1):.0f}%"
    if "flushed_ratio" in b:
        # The client flushes to disk before it reports success; the tools do
        # not unless asked. The figure against the tools with the same flush
        # is the like-for-like one.
        like = b["flushed_ratio"]
        verdict += (f"; like for like, against the tools with the same final flush ({b['flushed_tools_s']:.2f} s): "
                    f"{like:.2f}x, {'met' if like <= goal else 'missed'}")
    if value > goal:
        missed += 1
    print(f"{what}: {fmt(value, unit)} ({detail}); goal <={fmt(goal, unit)}: {verdict}")
for name, what in others:
    b = runs.get(name)
    if b is None or b.get("error_occurred"):
        continue
    print(f"{what}: {b['ratio']:.2f}x (client {b['client_s']:.2f} s, tools {b['tools_s']:.2f} s, "
          f"peak {b['peak_MiB']:.1f} MiB{before(b, 'ratio', 'x')})")
sys.exit(0)
PY
