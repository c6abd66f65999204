# Sourced by the fetch scripts: unpacks one of Debian's source packages
# (with Debian's patches applied) into a cache folder, through an apt
# configuration of the project's own that adds the deb-src entry. The
# system's own apt sources are never touched.
#
#   fetch_debian_source CACHE PACKAGE[=VERSION]
#
# Prints the unpacked source folder. A cache that already holds one is
# used as it is, without asking apt.
fetch_debian_source() {
  local cache=$1 package=$2
  local name=${package%%=*}
  local src
  src=$(ls -d "$cache"/src/"$name"-*/ 2>/dev/null | head -n 1 || true)
  if [ -n "$src" ]; then
    echo "${src%/}"
    return 0
  fi
  local apt_dir="$cache/apt"
  rm -rf "$cache/src"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$cache/src"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  local apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=-"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache::Archives=$apt_dir/archives"
    -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1"
  )
  apt-get -qq "${apt_opts[@]}" update >&2
  (cd "$cache/src" && apt-get -qq "${apt_opts[@]}" source "$package" >&2)
  src=$(ls -d "$cache"/src/"$name"-*/ | head -n 1)
  echo "${src%/}"
}
