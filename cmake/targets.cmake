# Helpers that turn the source layout into targets, so adding a file needs no
# edit here.

# oxel_library(NAME DIRS d1 d2 ... [EXCLUDE f1 ...] DEPS t1 t2 ...)
function(oxel_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.cc"
         "${PROJECT_SOURCE_DIR}/${dir}/*.S")
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${PROJECT_SOURCE_DIR}/${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/foundation)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/foundation)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every library of the project, for programs that may use any of them.
set(OXEL_ALL_LIBS oxel_service oxel_circuits oxel_engine oxel_plain oxel_gadgets
    oxel_constraints oxel_ff tarvik CACHE INTERNAL "")

# One executable per folder under ROOT, named after the folder.
function(oxel_tools root)
  file(GLOB dirs LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/${root}/*")
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir})
      get_filename_component(tool ${dir} NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
      if(srcs)
        add_executable(${tool} ${srcs})
        target_link_libraries(${tool} PRIVATE ${OXEL_ALL_LIBS} OpenSSL::Crypto)
      endif()
    endif()
  endforeach()
endfunction()

# One GoogleTest program per folder under ROOT (test_<folder>), registered with ctest.
# A folder links OXEL_TEST_LIBS_<folder> when set, else every library.
function(oxel_test_suites root)
  file(GLOB dirs LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/${root}/*")
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir})
      get_filename_component(area ${dir} NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
      if(srcs)
        set(exe test_${area})
        add_executable(${exe} ${srcs})
        target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        set(libs ${OXEL_ALL_LIBS} OpenSSL::Crypto)
        if(DEFINED OXEL_TEST_LIBS_${area})
          set(libs ${OXEL_TEST_LIBS_${area}})
        endif()
        target_link_libraries(${exe} PRIVATE ${libs} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${exe} PRIVATE
          OXEL_VECTORS_DIR="${PROJECT_SOURCE_DIR}/tests/vectors"
          OXEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
          OXEL_GTEST)
        # Each test carries its program's folder as a label (ctest -L service).
        gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "OXEL_BINARY_DIR=${PROJECT_BINARY_DIR}" LABELS ${area})
      endif()
    endif()
  endforeach()
endfunction()

# One benchmark program per source file under ROOT (bench_<file>).
function(oxel_benchmarks root)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${root}/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    set(exe bench_${stem})
    add_executable(${exe} ${src})
    # The tests' helpers (private temporary folders) serve the benchmarks too.
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${OXEL_ALL_LIBS} OpenSSL::Crypto benchmark::benchmark)
  endforeach()
endfunction()
