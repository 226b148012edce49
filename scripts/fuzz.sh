#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang and gives each a
# short bounded run. A crash, a hang past the timeout, a leak or memory past
# the limit fails the script; the input that caused it is kept under
# $build/artifacts/.
#
#   HV_FUZZ_SECONDS   run time per target (default 20)
#   HV_FUZZ_BUILD_DIR build folder (default build-fuzz)
#   HV_FUZZ_CXX, HV_FUZZ_CC  compilers (default clang++-16, clang-16)
#   scripts/fuzz.sh [target...]  runs only the named targets
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${HV_FUZZ_SECONDS:-20}
build=${HV_FUZZ_BUILD_DIR:-build-fuzz}
cxx=${HV_FUZZ_CXX:-clang++-16}
cc=${HV_FUZZ_CC:-clang-16}

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$build" -j "${HV_FUZZ_JOBS:-4}"

if (($# > 0)); then
  targets=("$@")
else
  targets=()
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus in the build folder; the committed seeds
  # are only read.
  work="$build/corpus/$target"
  mkdir -p "$work"
  corpora=("$work")
  [[ -d "fuzz/corpus/$target" ]] && corpora+=("fuzz/corpus/$target")
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${corpora[@]}" \
      >"$build/$target.log" 2>&1; then
    echo "fuzz: $target FAILED; last lines of $build/$target.log:" >&2
    tail -n 40 "$build/$target.log" >&2
    failed+=("$target")
  else
    grep -E '^stat::number_of_executed_units' "$build/$target.log" | sed "s/^/fuzz: $target /" || true
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
