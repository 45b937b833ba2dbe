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
{ grep -v '^options' "$list" | cut -f1 | sed 's|^src/||'; (cd src && find . -name '*.h'); } |
while read -r file; do
  mkdir -p "$pkg/src/lib/$(dirname "$file")"
  cp "src/$file" "$pkg/src/lib/$file"
done

# Explicit rules, so that the exact-arithmetic options come after R's and a
# user's CXXFLAGS (which could otherwise turn contraction back on), and each
# source gets its own options; plain POSIX make, no GNU extensions.
{
  echo "# Written by scripts/r_package.sh; compiles the library as its CMake build does."
  echo "CXX_STD = CXX17"
  echo "PKG_CPPFLAGS = -Iinclude -Ilib"
  printf 'TAVRIK_OPTIONS ='
  while IFS=$'\t' read -r source options; do
    [ "$source" = options ] || continue
    for option in $options; do
      case "$option" in -W*) ;; *) printf ' %s' "$option" ;; esac
    done
  done < "$list"
  echo
  printf 'OBJECTS = glue.o'
  while IFS=$'\t' read -r source _; do
    [ "$source" = options ] && continue
    object="lib/${source#src/}"
    printf ' \\\n  %s' "${object%.cpp}.o"
  done < "$list"
  echo
  echo
  echo "all: \$(SHLIB)"
  echo "glue.o: glue.cpp"
  printf '\t$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS) $(TAVRIK_OPTIONS) -c glue.cpp -o glue.o\n'
  while IFS=$'\t' read -r source options; do
    [ "$source" = options ] && continue
    file="lib/${source#src/}"
    echo "${file%.cpp}.o: $file"
    printf '\t$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS) $(TAVRIK_OPTIONS)%s -c %s -o %s\n' \
      "${options:+ $options}" "$file" "${file%.cpp}.o"
  done < "$list"
} > "$pkg/src/Makevars"

cd "$build"
rm -f tavrik_*.tar.gz
R CMD build --no-build-vignettes "$stage/tavrik" >/dev/null
echo "$build/tavrik_$version.tar.gz"
