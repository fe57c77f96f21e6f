# Unpacks Debian's libretro core packages into a cache folder without
# installing them: their packages pull in a frontend we do not want on the
# machine. Sourced by scripts/setup (the cores the tests run) and
# scripts/bootstrap-cores (the cores of a development checkout).
#
#   unpack_debian_cores <cache> <package>...
#
# Each package is downloaded once; <cache>/lib then holds a link to every core
# library unpacked so far. A package the archive does not have is skipped with
# a message, so one missing core never stops the others.
unpack_debian_cores() {
  local cache="$1"
  shift
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  mkdir -p "$cache/debs" "$cache/lib"
  local c updated=0
  for c in "$@"; do
    [ -f "$cache/debs/$c.done" ] && continue
    if ! (cd "$cache/debs" && rm -f "${c}"_*.deb && apt-get download -qq "$c" >/dev/null 2>&1); then
      if [ "$updated" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq
        updated=1
      fi
      if ! (cd "$cache/debs" && apt-get download -qq "$c" >/dev/null 2>&1); then
        echo "cores: the package $c could not be downloaded; skipped" >&2
        continue
      fi
    fi
    dpkg-deb -x "$cache/debs/${c}"_*.deb "$cache/root"
    touch "$cache/debs/$c.done"
  done
  local so
  for so in "$cache"/root/usr/lib/*/libretro/*.so; do
    [ -e "$so" ] || continue
    ln -sf "$so" "$cache/lib/$(basename "$so")"
  done
}
