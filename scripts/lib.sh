# Shared by the project's scripts.

step() { printf '\n==== %s ====\n' "$*"; }

# Debian packages the build, the tests, the demo and the benchmarks use.
MOXTEL_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libplist-dev libplist-utils libglib2.0-dev pkg-config
  systemd binutils procps
  bash zsh fish jq tmux dbus hyperfine
)

moxtel_install_dependencies() {
  local missing=()
  local package
  for package in "${MOXTEL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
