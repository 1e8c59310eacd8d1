# Sourced by scripts/test, scripts/fuzz and scripts/tour: configures the test tree (clang,
# AddressSanitizer and UBSan, the fuzz targets beside the tests) from cmake/test_tree.cmake.
# configure_test_tree TOP BUILD
configure_test_tree() {
  local top=$1 build=$2
  # A tree configured with another compiler cannot switch in place: its cache starts again.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  cmake -S "$top" -B "$build" -G Ninja -C "$top/cmake/test_tree.cmake" >/dev/null
}
