#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need, when any is missing.
# Sourced by ./play and ./test.
TH_PACKAGES=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  libsdl2-dev libbullet-dev librecast-dev libglm-dev nlohmann-json3-dev libstb-dev
  libegl-dev libegl-mesa0 libgles-dev libgl1-mesa-dri fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool
)

th_ensure_packages() {
  local missing=()
  for p in "${TH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "error: packages missing (${missing[*]}) and neither root nor sudo is available to install them." >&2
      exit 1
    fi
  fi
  if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; }; then
    echo "error: could not install ${missing[*]} with apt-get." >&2
    exit 1
  fi
}

# TH_JOBS caps the build and test parallelism (default: every core).
th_jobs() { echo "${TH_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# th_build DIR BUILD_TYPE [extra cmake args...]
th_build() {
  local dir=$1 type=$2; shift 2
  local gen=()
  command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE="$type" "$@" || return 1
  fi
  cmake --build "$dir" --parallel "$(th_jobs)" || return 1
}
