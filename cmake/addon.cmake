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

# Windows: the addons link against Node-API as exported by the host executable, through an
# import library made here from node-api-headers' module definition files. It is a delay-load
# library: the hook in addons/common/src/node_host_win.cpp resolves "node.exe" to whatever
# executable runs the process.
if(VATCORE_ADDONS AND WIN32)
  execute_process(
      COMMAND ${VATCORE_NODE} -p "Object.values(require('node-api-headers').def_paths).join(';')"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE napi_defs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE napi_status)
  if(NOT napi_status EQUAL 0 OR napi_defs STREQUAL "")
    message(FATAL_ERROR "vatcore: the module definition files of node-api-headers were not found; run npm install")
  endif()
  find_program(VATCORE_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  # One definition file for both halves of Node-API, so the addon has one import of node.exe.
  set(napi_exports "")
  foreach(def IN LISTS napi_defs)
    file(STRINGS ${def} lines)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^(NAME|LIBRARY|EXPORTS)" AND NOT line STREQUAL "")
        string(APPEND napi_exports "${line}\n")
      endif()
    endforeach()
  endforeach()
  set(VATCORE_NAPI_DEF ${CMAKE_BINARY_DIR}/node_api/node_api.def)
  set(VATCORE_NAPI_DELAYLIB ${CMAKE_BINARY_DIR}/node_api/libnode_api_delay.a)
  file(CONFIGURE OUTPUT ${VATCORE_NAPI_DEF} CONTENT "NAME node.exe\nEXPORTS\n${napi_exports}" @ONLY)
  add_custom_command(
      OUTPUT ${VATCORE_NAPI_DELAYLIB}
      COMMAND ${VATCORE_DLLTOOL} --input-def ${VATCORE_NAPI_DEF} --output-delaylib ${VATCORE_NAPI_DELAYLIB}
              --machine i386:x86-64
      DEPENDS ${VATCORE_NAPI_DEF}
      COMMENT "Delay-load import library of Node-API")
  add_custom_target(vatcore_node_api_delaylib DEPENDS ${VATCORE_NAPI_DELAYLIB})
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
  if(WIN32)
    # Node-API comes from the host executable through the delay-load library; the addon carries
    # its C++ runtime, libgcc and winpthread, since no Node host ships their DLLs.
    target_sources(${name}_addon PRIVATE ${PROJECT_SOURCE_DIR}/addons/common/src/node_host_win.cpp)
    add_dependencies(${name}_addon vatcore_node_api_delaylib)
    target_link_libraries(${name}_addon PRIVATE ${VATCORE_NAPI_DELAYLIB})
    target_link_options(${name}_addon PRIVATE -static)
  else()
    # Node-API symbols are resolved against the host process at load time. An addon is never
    # unloaded (a worker thread's exit would otherwise unmap the code of the block pool's
    # trimming thread).
    target_link_options(${name}_addon PRIVATE -Wl,--unresolved-symbols=ignore-all -Wl,-z,nodelete)
  endif()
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
