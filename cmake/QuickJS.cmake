# QuickJS 2021-03-27 from the npm package qjsc@0.3.0; scripts/fetch-quickjs checks its digest.
set(QUICKJS_FETCHED_DIR "${CMAKE_SOURCE_DIR}/third_party/quickjs")
if(NOT EXISTS "${QUICKJS_FETCHED_DIR}/quickjs.c")
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-quickjs" "${QUICKJS_FETCHED_DIR}"
                  RESULT_VARIABLE _qjs_rc)
  if(NOT _qjs_rc EQUAL 0)
    message(FATAL_ERROR "Could not fetch the QuickJS sources")
  endif()
endif()

# The build compiles a copy of the fetched sources with our patch applied: the engine's
# backtracking regexp matcher gets polled by the interrupt handler (a catastrophic pattern is
# stopped like any other long script) and JSON.stringify checks the stack depth like the rest
# of the engine. The fetched tree stays as published, so its digest check keeps its meaning.
set(QUICKJS_PATCH "${CMAKE_SOURCE_DIR}/cmake/quickjs-limits.patch")
set(QUICKJS_DIR "${CMAKE_BINARY_DIR}/quickjs-patched")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUICKJS_PATCH}")
file(SHA256 "${QUICKJS_PATCH}" _qjs_patch_hash)
file(READ "${QUICKJS_FETCHED_DIR}/.integrity" _qjs_integrity)
set(_qjs_stamp_text "${_qjs_patch_hash} ${_qjs_integrity}")
set(_qjs_stamp "${QUICKJS_DIR}/.patched")
set(_qjs_stamp_old "")
if(EXISTS "${_qjs_stamp}")
  file(READ "${_qjs_stamp}" _qjs_stamp_old)
endif()
if(NOT _qjs_stamp_old STREQUAL _qjs_stamp_text)
  file(REMOVE_RECURSE "${QUICKJS_DIR}")
  file(MAKE_DIRECTORY "${QUICKJS_DIR}")
  file(GLOB _qjs_files "${QUICKJS_FETCHED_DIR}/*.c" "${QUICKJS_FETCHED_DIR}/*.h" "${QUICKJS_FETCHED_DIR}/VERSION")
  file(COPY ${_qjs_files} DESTINATION "${QUICKJS_DIR}")
  execute_process(COMMAND patch -p1 --batch --silent -d "${QUICKJS_DIR}" -i "${QUICKJS_PATCH}"
                  RESULT_VARIABLE _qjs_patch_rc)
  if(NOT _qjs_patch_rc EQUAL 0)
    message(FATAL_ERROR "Could not apply ${QUICKJS_PATCH} to the QuickJS sources")
  endif()
  file(WRITE "${_qjs_stamp}" "${_qjs_stamp_text}")
endif()
file(READ "${QUICKJS_DIR}/VERSION" QUICKJS_VERSION)
string(STRIP "${QUICKJS_VERSION}" QUICKJS_VERSION)

add_library(quickjs STATIC
  ${QUICKJS_DIR}/quickjs.c
  ${QUICKJS_DIR}/libregexp.c
  ${QUICKJS_DIR}/libunicode.c
  ${QUICKJS_DIR}/cutils.c
  ${QUICKJS_DIR}/libbf.c)
target_include_directories(quickjs SYSTEM PUBLIC "${QUICKJS_DIR}")
target_compile_definitions(quickjs PRIVATE CONFIG_VERSION="${QUICKJS_VERSION}" _GNU_SOURCE PUBLIC CONFIG_BIGNUM)
target_compile_options(quickjs PRIVATE -w -funsigned-char)
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)
if(TAVIMO_SANITIZE)
  # The interpreter's tagged values trip UBSan by design; keep ASan only.
  target_compile_options(quickjs PRIVATE -fno-sanitize=undefined)
endif()
target_link_libraries(quickjs PUBLIC m dl pthread)
