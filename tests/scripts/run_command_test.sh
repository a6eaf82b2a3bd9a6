#!/usr/bin/env bash
# The run command's installing and building, on a machine where nothing is installed: the package
# tools, node, npm and cmake are stand-ins that record how they were called.
#
#   - scripts/deps (what scripts/run calls) asks apt only for the packages of the build and of the
#     application, and runs no npm; scripts/deps --test asks for the test tools too;
#   - scripts/build shows Ninja's progress on a terminal and leaves it out of a log, keeping the
#     warnings; --app builds the application alone from a folder configured without the suites.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ---------------------------------------------------------------- stand-ins
stubs="$work/bin"
mkdir -p "$stubs"
log="$work/calls.log"
# Nothing installed: dpkg-query knows no package.
cat >"$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
exit 1
EOF
for tool in apt-get npm; do
  cat >"$stubs/$tool" <<EOF
#!/usr/bin/env bash
echo "$tool \$*" >>"$log"
EOF
done
# root, so that no sudo is asked for
cat >"$stubs/id" <<'EOF'
#!/usr/bin/env bash
echo 0
EOF
# cmake: records its arguments; a build prints Ninja's lines, a warning among them.
cat >"$stubs/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
if [[ "\$1" == "--build" ]]; then
  echo "[1/3] Building CXX object src/a.cpp.o"
  echo "src/b.cpp:3:1: warning: unused variable 'x'"
  echo "[3/3] Linking CXX executable mirelva"
else
  while (( \$# )); do [[ "\$1" == "-B" ]] && { mkdir -p "\$2"; touch "\$2/build.ninja"; }; shift; done
fi
EOF
chmod +x "$stubs"/*
# PATH: the stand-ins, then a folder with only what the scripts use besides them (no node, npm or
# apt of the machine).
tools="$work/tools"
mkdir -p "$tools"
for t in bash env grep dirname mkdir touch rm cat nproc; do ln -s "$(command -v "$t")" "$tools/$t"; done
PATH_FOR_SCRIPTS="$stubs:$tools"

apt_packages() { grep '^apt-get install' "$log" | tr ' ' '\n' | grep -vE '^(apt-get|install|-y|-qq|--no-install-recommends)$' | sort; }

# ---------------------------------------------------------------- scripts/deps
# A copy of the scripts in a tree of its own: no page-test module is installed there yet.
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/tests/e2e"
cp "$ROOT/scripts/deps" "$tree/scripts/"
cp "$ROOT/tests/e2e/package.json" "$tree/tests/e2e/"
# Packages that must never come with the run command: servers, test and benchmark tools.
TEST_ONLY=(nginx-light wrk linux-perf chromium clang-16 libclang-rt-16-dev clang-format-16 imagemagick x11-apps xvfb
  xauth libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev nodejs npm curl)
# What building and running need.
NEEDED=(build-essential cmake ninja-build pkg-config libsqlite3-dev sqlite3 libssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  gstreamer1.0-libav fonts-noto-color-emoji)

: >"$log"
PATH="$PATH_FOR_SCRIPTS" "$tree/scripts/deps" >"$work/out" 2>&1 || fail "scripts/deps failed: $(cat "$work/out")"
run_list="$(apt_packages)"
for p in "${TEST_ONLY[@]}"; do
  if grep -qx -- "$p" <<<"$run_list"; then fail "scripts/deps asks apt for $p"; fi
done
for p in "${NEEDED[@]}"; do
  grep -qx -- "$p" <<<"$run_list" || fail "scripts/deps does not ask apt for $p"
done
if grep -q '^npm' "$log"; then fail "scripts/deps runs npm: $(grep '^npm' "$log")"; fi
grep -q '^apt-get update' "$log" || fail "scripts/deps installs without apt-get update"

: >"$log"
PATH="$PATH_FOR_SCRIPTS" "$tree/scripts/deps" --test >"$work/out" 2>&1 || fail "scripts/deps --test failed: $(cat "$work/out")"
test_list="$(apt_packages)"
for p in "${TEST_ONLY[@]}" "${NEEDED[@]}"; do
  grep -qx -- "$p" <<<"$test_list" || fail "scripts/deps --test does not ask apt for $p"
done
grep -q '^npm install' "$log" || fail "scripts/deps --test does not install the page tests' node modules"

PATH="$PATH_FOR_SCRIPTS" "$tree/scripts/deps" --tests >/dev/null 2>&1 && fail "scripts/deps takes an unknown option"

# ---------------------------------------------------------------- scripts/build
export MIRELVA_BUILD_DIR="$work/build"

# The application alone, in a new folder: configured without the suites, only its target built.
: >"$log"
PATH="$PATH_FOR_SCRIPTS" "$ROOT/scripts/build" --app >"$work/out" 2>&1 || fail "scripts/build --app failed"
grep -q -- '-DMIRELVA_BUILD_TESTS=OFF' "$log" || fail "the application alone is configured with the suites: $(cat "$log")"
grep -q -- '--build .* --target mirelva' "$log" || fail "scripts/build --app builds more than the application"

# Then the whole build: the folder gets the suites.
: >"$log"
echo 'MIRELVA_BUILD_TESTS:BOOL=OFF' >"$work/build/CMakeCache.txt"
PATH="$PATH_FOR_SCRIPTS" "$ROOT/scripts/build" >"$work/out" 2>&1 || fail "scripts/build failed"
grep -q -- '-DMIRELVA_BUILD_TESTS=ON' "$log" || fail "the whole build does not configure the suites: $(cat "$log")"
if grep -q -- '--target' "$log"; then fail "the whole build names a target"; fi

# Into a log: no progress line, the warning kept.
if grep -qE '^\[[0-9]+/[0-9]+\]' "$work/out"; then fail "progress lines in a log: $(cat "$work/out")"; fi
grep -q 'warning: unused variable' "$work/out" || fail "the warning is missing from the log"

# On a terminal (a pseudo-terminal made by script(1)): the progress is shown.
if command -v script >/dev/null; then
  PATH="$PATH_FOR_SCRIPTS" "$(command -v script)" -qec "$ROOT/scripts/build" /dev/null >"$work/tty" 2>&1 </dev/null ||
    fail "scripts/build failed on a terminal"
  grep -q '\[1/3\] Building' "$work/tty" || fail "no progress on a terminal: $(cat "$work/tty")"
  grep -q 'warning: unused variable' "$work/tty" || fail "the warning is missing on a terminal"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "run command: packages and build output as expected"
