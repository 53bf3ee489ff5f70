#!/bin/sh
# Compiler launcher of every tree when ccache is installed (CMakeLists.txt):
#   ccache_compile.sh CCACHE COMPILER ARGUMENTS...
# Runs the compile through ccache. A compile that writes a precompiled header (-o X.gch, or X.pch
# with clang) also writes X.gch.sum (X.pch.sum) beside it, the header's own checksum: with
# pch_external_checksum ccache hashes that small file in place of the header (100 to 230 MB in a
# sanitizer tree) on every compile that uses it, which otherwise costs each cache hit a second of
# reading. The old sum goes before the header is rebuilt and the new one is written within the
# header's own build step, so no compile that uses the header sees the sum of another header. The
# old header goes too: the header's own compile includes it by name, so ccache would take a header
# left from an earlier build for one of its inputs and miss on every rebuild.
ccache=$1
shift
out=
prev=
for arg; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
case $out in
  *.gch | *.pch) ;;
  *) exec "$ccache" "$@" ;;
esac
rm -f "$out" "$out.sum"
"$ccache" "$@" || exit
sum=$(sha256sum "$out") || exit
printf '%s\n' "${sum%% *}" >"$out.sum.tmp" && mv -f "$out.sum.tmp" "$out.sum"
