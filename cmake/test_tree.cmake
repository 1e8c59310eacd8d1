# Initial cache of the test tree (scripts/test, scripts/tour): a Debug build under AddressSanitizer
# and UBSan with shared areas. It has to fit CI on a two-core machine, so it takes only what the
# tests need: mold for the hundred-odd test programs' links, and no benchmarks (they are built in
# Release).
set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)
# clang builds this tree at -O0 in about half of GCC's processor time (the fuzz tree needs clang
# anyway). scripts/test starts a tree made by another compiler afresh.
set(CMAKE_C_COMPILER clang CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_COMPILER clang++ CACHE FILEPATH "" FORCE)
set(TAVIMO_SANITIZE ON CACHE BOOL "" FORCE)
set(TAVIMO_SHARED_LIBS ON CACHE BOOL "" FORCE)
set(TAVIMO_BUILD_BENCH OFF CACHE BOOL "" FORCE)
# The fuzz targets are built here too (scripts/fuzz runs them): the areas they read get coverage
# feedback, and no second tree is compiled.
set(TAVIMO_BUILD_FUZZ ON CACHE BOOL "" FORCE)
# Line tables are all that sanitizer reports and gdb backtraces need; full debug info costs an
# eighth of the build.
set(CMAKE_CXX_FLAGS_DEBUG "-g1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_DEBUG "-g1" CACHE STRING "" FORCE)
# The areas compile in batches and the test programs share one precompiled header: together with
# the line tables above they cut most of the build's processor time (README, CI time).
set(TAVIMO_UNITY ON CACHE BOOL "" FORCE)
set(TAVIMO_PCH ON CACHE BOOL "" FORCE)
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS "-fuse-ld=mold" CACHE STRING "" FORCE)
endforeach()
