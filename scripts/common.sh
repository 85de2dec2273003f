# Sourced by the scripts beside it: enters the repository's root and installs what they need.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

windows_toolchain=$HOME/.cache/qel-patch/windows

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs those of the named Debian packages that are missing.
need_packages() {
  local name missing=()
  for name; do
    [ "$(dpkg-query -W -f '${db:Status-Status}' "$name" 2>/dev/null)" = installed ] || missing+=("$name")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing ${missing[*]}"
  as_root apt-get -qq update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends "${missing[@]}" >/dev/null
}

# nginx from the distribution, unless one is on PATH or in /usr/sbin, where the tests and the benchmark look for it.
need_nginx() { PATH=$PATH:/usr/sbin command -v nginx >/dev/null || need_packages nginx-light; }

need_build_packages() {
  need_packages g++ cmake ninja-build ccache ca-certificates openssl libcurl4-openssl-dev libuv1-dev libssl-dev \
    libzstd-dev libsqlite3-dev libflatbuffers-dev flatbuffers-compiler libxxhash-dev liblz4-dev rapidjson-dev \
    libyaml-dev libc-ares-dev libcli11-dev libgtest-dev libgmock-dev
}

source_files() { git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r ls 2>/dev/null || true; }
