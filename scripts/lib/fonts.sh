# Fetches the interface's three built-in faces from the npm registry into a
# cache folder, checked against their SHA-256 (the build embeds them and
# checks them again). Debian has Inter only as a 4.0 beta in OpenType CFF and
# has no Pixelify Sans; these packages carry the released TrueType files.
#
#   fetch_builtin_fonts <cache>
#
# Each line: npm package@version, file inside the package, SHA-256.
builtin_fonts=(
  "@expo-google-fonts/inter@0.4.3 package/400Regular/Inter_400Regular.ttf a414b48aa577ef2c62ebb135341ddeef33ee26a4f5dc9f787f93c1aab08ebb50"
  "@expo-google-fonts/inter@0.4.3 package/600SemiBold/Inter_600SemiBold.ttf f30e9d2574c3bec5144347ff965f9841c8f06857f0b7383000f8c9489a161841"
  "@expo-google-fonts/pixelify-sans@0.4.2 package/400Regular/PixelifySans_400Regular.ttf 4835fe7fdb13aad2c9081d1cb6b2317f244b299b7ec9c6c275aaf5d67dd3bad1"
)

fetch_builtin_fonts() {
  local cache="$1" entry package member digest name work tarball
  mkdir -p "$cache"
  for entry in "${builtin_fonts[@]}"; do
    read -r package member digest <<<"$entry"
    name="$(basename "$member")"
    if [ -f "$cache/$name" ] && echo "$digest  $cache/$name" | sha256sum -c --status; then
      continue
    fi
    if ! command -v npm >/dev/null; then
      local sudo_cmd=()
      if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
    fi
    work="$(mktemp -d)"
    tarball="$(cd "$work" && npm pack --silent "$package" 2>/dev/null | tail -n 1)"
    tar -xzf "$work/$tarball" -C "$work" "$member"
    if ! echo "$digest  $work/$member" | sha256sum -c --status; then
      echo "fonts: $name from $package does not have the expected SHA-256" >&2
      rm -rf "$work"
      return 1
    fi
    mv -f "$work/$member" "$cache/$name"
    rm -rf "$work"
  done
}
