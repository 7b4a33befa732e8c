#!/usr/bin/env bash
# Installs every Debian and npm package asterism needs to build, run and test.
#
# Idempotent and silent when everything is already there: Debian packages are
# checked with dpkg-query first, and apt-get runs (update, then install) only
# for what is missing. npm packages are installed from package-lock.json when
# node_modules is missing or older than the lock or package.json.
#
# Runs as root (CI does); otherwise through sudo when it may be used without a
# prompt, else it prints what to install and fails.
#
# Environment: ASTERISM_SKIP_NPM=1 skips the npm step.
set -euo pipefail

# One list, easy to extend: add a package here and every `make` target that
# calls this script picks it up.
DEBIAN_PACKAGES=(
  # native toolchain
  build-essential g++ make cmake ninja-build pkg-config git
  # tests and benchmarks (clang and its runtime for the libFuzzer target)
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # the C++ formatter (make format, make format-check)
  clang-format
  # libraries
  nlohmann-json3-dev
  libboost-dev libboost-program-options-dev
  libsqlite3-dev sqlite3
  # the shared store backend (its tests start a throwaway server) and the
  # benchmark's pub/sub yardstick
  postgresql libpq-dev
  redis-server redis-tools
  libssl-dev zlib1g-dev
  # web build and browser tests
  emscripten chromium fonts-dejavu-core
  # precompressed web assets
  brotli gzip
  ca-certificates
)

# node and npm come as Debian's nodejs + npm unless a node with its own npm is
# already installed (a nodejs package that bundles npm conflicts with Debian's
# npm package, so they are checked as commands, not as package names).
NODE_MIN_MAJOR=20

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

say() { printf 'bootstrap: %s\n' "$*"; }
fail() { printf 'bootstrap: %s\n' "$*" >&2; exit 1; }

# One dpkg-query for the whole list; a package it does not know is simply
# absent from its output.
declare -A installed=()
while read -r name status; do
  [[ "$status" == ii* ]] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${DEBIAN_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  if [[ "$(id -u)" == 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    fail "not root and no password-less sudo; install these Debian packages, then run again:
  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  fi
  say "installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  if ! { "${as_root[@]}" apt-get update -qq &&
         "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    fail "apt-get failed (output above)"
  fi
fi

node_major="$(node -p 'process.versions.node.split(".")[0]')"
if ((node_major < NODE_MIN_MAJOR)); then
  say "warning: node $(node --version) is older than ${NODE_MIN_MAJOR}; the browser tests' playwright-core needs node >= ${NODE_MIN_MAJOR}" >&2
fi

if [[ "${ASTERISM_SKIP_NPM:-0}" != 1 ]]; then
  cd "$repo_root"
  # npm rewrites node_modules/.package-lock.json on every install, so a lock or
  # manifest newer than it means node_modules no longer matches.
  stamp=node_modules/.package-lock.json
  if [[ ! -f "$stamp" || package-lock.json -nt "$stamp" || package.json -nt "$stamp" ]]; then
    say "installing npm packages (npm ci)"
    log="$(mktemp)"
    trap 'rm -f "$log"' EXIT
    if ! npm ci --no-audit --no-fund --loglevel=error >"$log" 2>&1; then
      cat "$log" >&2
      fail "npm ci failed (output above)"
    fi
  fi
fi
