# Sourced by the scripts that install what they need.

# Runs a command as root, through sudo when not root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages PKG... installs the named Debian packages; nothing when
# none are named.
install_packages() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
}
