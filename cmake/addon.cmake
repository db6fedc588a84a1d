# Node-API headers and the C++ wrapper come from npm, so no build step downloads Node sources.
# npm places them wherever its layout says (under this package, or hoisted to the app's top
# level), so they are found through Node's own module resolution from this folder.
if(VATCORE_ADDONS AND NOT VATCORE_NAPI_INCLUDE)
  find_program(VATCORE_NODE NAMES node nodejs)
  if(NOT VATCORE_NODE)
    message(FATAL_ERROR "vatcore: node is not on the PATH; the addons need it to find the Node-API headers")
  endif()
  execute_process(
      COMMAND ${VATCORE_NODE} -p
              "[require('node-api-headers').include_dir, require('node:path').dirname(require.resolve('node-addon-api/package.json'))].join(';')"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE VATCORE_NAPI_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE napi_error RESULT_VARIABLE napi_status)
  if(NOT napi_status EQUAL 0)
    message(FATAL_ERROR "vatcore: the npm packages node-api-headers and node-addon-api are not installed "
                        "where Node can find them from ${PROJECT_SOURCE_DIR}; run npm install")
  endif()
endif()

# vatcore_add_addon(<name> SOURCES <binding sources> LIBS <core libraries>)
# Builds <name>.node into build/bin; the binding is the only code that sees Node-API.
function(vatcore_add_addon name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VATCORE_ADDONS)
    return()
  endif()
  add_library(${name}_addon MODULE ${ARG_SOURCES})
  target_include_directories(${name}_addon SYSTEM PRIVATE ${VATCORE_NAPI_INCLUDE})
  target_compile_definitions(${name}_addon PRIVATE
      NAPI_VERSION=8 NODE_ADDON_API_CPP_EXCEPTIONS NODE_ADDON_API_CPP_EXCEPTIONS_ALL
      NODE_ADDON_API_DISABLE_DEPRECATED)
  target_link_libraries(${name}_addon PRIVATE vatcore_frame ${ARG_LIBS})
  set_target_properties(${name}_addon PROPERTIES
      PREFIX "" SUFFIX ".node" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${VATCORE_OUTPUT_DIR}
      CXX_VISIBILITY_PRESET hidden)
  # Node-API symbols are resolved against the host process at load time. An addon is never
  # unloaded (a worker thread's exit would otherwise unmap the code of the block pool's
  # trimming thread).
  target_link_options(${name}_addon PRIVATE -Wl,--unresolved-symbols=ignore-all -Wl,-z,nodelete)
endfunction()

# vatcore_add_gtest(<name> SOURCES ... LIBS ...)
function(vatcore_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VATCORE_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  # Allocation failures are part of what the tests check: let the sanitizer's allocator
  # return null (so the code under test throws) instead of aborting.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
endfunction()

# vatcore_add_bench(<name> SOURCES ... LIBS ...)
function(vatcore_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VATCORE_BENCH)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
