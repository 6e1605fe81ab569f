#!/usr/bin/env bash
# Installs dependencies, checks the formatting of the tracked sources (git ls-files), builds,
# and runs every test through CTest; then runs every test again under AddressSanitizer +
# UndefinedBehaviorSanitizer. Only the tests labelled "threads" (the jobs, the page and cookie
# requests, and the trade panel, trade window, main window and start-up tests that run them
# on workers) also run under ThreadSanitizer: `ctest -L threads` lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

echo "== format check (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

echo "== PostgreSQL test cluster"
# The history tests run their cases on SQLite and on this server; it is stopped and removed on
# any exit, failures included.
pg_env="$(bash scripts/pg-test-cluster.sh start)"
eval "$pg_env"
trap 'bash scripts/pg-test-cluster.sh stop "$TS_TEST_POSTGRES_DIR"' EXIT
echo "TS_TEST_POSTGRES=$TS_TEST_POSTGRES"

echo "== build (RelWithDebInfo)"
bash scripts/build.sh build
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
TS_BUILD_TYPE=Debug bash scripts/build.sh build-asan -DTS_SANITIZE=address -DTS_BUILD_BENCH=OFF
echo "== tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build (ThreadSanitizer): the tests labelled threads and what they need"
# Only those run under TSan; building the other tests a third time would only cost minutes.
tsan_targets="$(ctest --test-dir build -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')"
TS_BUILD_TARGETS="$tsan_targets" TS_BUILD_TYPE=Debug \
  bash scripts/build.sh build-tsan -DTS_SANITIZE=thread -DTS_BUILD_BENCH=OFF
echo "== worker/job tests under TSan"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
