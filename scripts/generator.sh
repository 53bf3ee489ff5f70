# Sourced by test.sh and scripts/fuzz.sh: generator_options FOLDER sets the array generator to
# the CMake options that pick Ninja for a build folder, when Ninja is installed and the folder was
# not made with another generator (CMake refuses to change it); to nothing otherwise.
generator_options() {
  generator=()
  if command -v ninja >/dev/null && { [ ! -f "$1/CMakeCache.txt" ] ||
      grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$1/CMakeCache.txt"; }; then
    generator=(-G Ninja)
  fi
}
