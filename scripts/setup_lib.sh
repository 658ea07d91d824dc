# Shell helpers of the set-up scripts; source this file. Run as root.

# Installs those of the named Debian packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if ((${#missing[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Registers /usr/bin/qemu-NAME-static with the kernel for the programs whose
# ELF header matches MAGIC under MASK, unless it is registered already. The
# F flag opens the emulator now, so that it also serves programs in other
# mount namespaces.
register_qemu() {
  local name=$1 magic=$2 mask=$3 binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  [ -e "$binfmt/qemu-$name" ] ||
    printf '%s' ":qemu-$name:M::$magic:$mask:/usr/bin/qemu-$name-static:F" >"$binfmt/register"
}

# Installs those of the named Debian packages that are missing without
# starting the services they bring: a policy-rc.d that refuses every start
# stands for the install, unless one is there already.
install_missing_without_services() {
  local policy=/usr/sbin/policy-rc.d made=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made=1
  fi
  local status=0
  install_missing "$@" || status=$?
  [ -z "$made" ] || rm -f "$policy"
  return "$status"
}
