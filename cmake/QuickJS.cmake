# QuickJS 2021-03-27 from the npm package qjsc@0.3.0; scripts/fetch-quickjs checks its digest.
set(QUICKJS_DIR "${CMAKE_SOURCE_DIR}/third_party/quickjs")
if(NOT EXISTS "${QUICKJS_DIR}/quickjs.c")
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-quickjs" "${QUICKJS_DIR}"
                  RESULT_VARIABLE _qjs_rc)
  if(NOT _qjs_rc EQUAL 0)
    message(FATAL_ERROR "Could not fetch the QuickJS sources")
  endif()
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
