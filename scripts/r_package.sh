#!/usr/bin/env bash
# Builds the R package's source tarball: stages r/ with the library's
# sources and header copied into its src/, writes the Makevars that compiles
# them with the options of the CMake build (from BUILD/library_sources.txt,
# written when CMake configures), and runs R CMD build.
# Usage: r_package.sh BUILD_DIR   (prints the tarball's path last)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "$1")
list="$build/library_sources.txt"
stage="$build/r-package"
version=$(sed -n 's/^#define TAVRIK_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' include/tavrik.h |
          paste -sd.)
[ -f "$list" ] || { echo "r_package: $list is missing; configure CMake first" >&2; exit 1; }

rm -rf "$stage"
mkdir -p "$stage"
cp -R r "$stage/tavrik"
pkg="$stage/tavrik"
sed -i "s/^Version: .*/Version: $version/" "$pkg/DESCRIPTION"
mkdir -p "$pkg/src/include"
cp include/tavrik.h "$pkg/src/include/"
# The listed sources, and every header under src/: sources include them by
# their path there.
{ cut -f2 "$list" | sed 's|^src/||'; (cd src && find . -name '*.h'); } | sort -u |
while read -r file; do
  mkdir -p "$pkg/src/lib/$(dirname "$file")"
  cp "src/$file" "$pkg/src/lib/$file"
done

# The options a compilation takes from its target: definitions as -D, and
# every option but the warning options, which R's check counts as
# non-portable (-Wno-psabi's note then shows once in the install log).
flags() {
  local definition option
  for definition in $1; do printf ' -D%s' "$definition"; done
  for option in $2; do
    case "$option" in -W*) ;; *) printf ' %s' "$option" ;; esac
  done
}
# A source compiled by several targets (once per instruction set) gets one
# object per target.
object() {
  local base="lib/${2#src/}"
  base="${base%.cpp}"
  if [ "$(cut -f2 "$list" | grep -cx "$2")" -gt 1 ]; then base="${base}_$1"; fi
  echo "$base.o"
}

# Explicit rules, so that the library's options come after R's and a user's
# CXXFLAGS (which could otherwise turn contraction back on), and each source
# gets its target's options; plain POSIX make, no GNU extensions. The glue
# takes the shared library's options, for exact arithmetic of its own sums.
{
  echo "# Written by scripts/r_package.sh: compiles the library as its CMake build does."
  echo "CXX_STD = CXX17"
  echo "PKG_CPPFLAGS = -Iinclude -Ilib"
  printf 'OBJECTS = glue.o'
  while IFS=$'\t' read -r target source _; do
    printf ' \\\n  %s' "$(object "$target" "$source")"
  done < "$list"
  echo
  echo
  echo "all: \$(SHLIB)"
  echo
  IFS=$'\t' read -r _ _ definitions options < <(grep -m1 "^tavrik"$'\t' "$list")
  echo "glue.o: glue.cpp"
  printf '\t$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS)%s -c glue.cpp -o glue.o\n' \
    "$(flags "" "$options")"
  while IFS=$'\t' read -r target source definitions options; do
    file="lib/${source#src/}"
    out=$(object "$target" "$source")
    echo "$out: $file"
    printf '\t$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS)%s -c %s -o %s\n' \
      "$(flags "$definitions" "$options")" "$file" "$out"
  done < "$list"
} > "$pkg/src/Makevars"

cd "$build"
rm -f tavrik_*.tar.gz
R CMD build --no-build-vignettes "$stage/tavrik" >/dev/null
echo "$build/tavrik_$version.tar.gz"
