# Targets are collected by globbing, so adding a source file to a module folder needs no edit here.
#   src/<module>/*.cpp        -> qw_<module> (static), one per module declared in cmake/modules.cmake
#   (all modules)             -> quirewell_engine (an interface target qw-probe links)
#   src/python_abi/*.cpp      -> _quirewell, the shipped extension module (stable ABI, no test-only operations),
#                                in <build>/shipped/; this is the target `pip install .` builds and installs
#                             -> _quirewell_test_hooks (with QW_BUILD_TESTS): the same module with the test-only
#                                operations (QW_TEST_HOOKS=1), as <build>/_quirewell*.so, which the tests import.
#                                Only the sources that test QW_TEST_HOOKS are compiled twice.
#   tools/qw_probe/*.cpp      -> qw-probe
#   tests/<folder>/*_test.cpp -> qw_<folder>_tests (GoogleTest, run by CTest)
#   bench/*_bench.cpp         -> one Google Benchmark program each (target `benchmarks`)
#   fuzz/<format>_fuzzer.cpp  -> qw_<format>_fuzzer_replay (replays tests/corpus/<format>, run by CTest); with
#                                QW_FUZZ (clang, tools/fuzz.sh) the libFuzzer program qw_<format>_fuzzer instead
# Test, benchmark and fuzz programs link only the modules whose headers their sources include (read when CMake
# configures, and again whenever one of those sources changes), so each links a fraction of the engine and can
# start as soon as its modules are built.

set(QW_SRC "${PROJECT_SOURCE_DIR}/src")
set(QW_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/qw_include")
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(QW_MODULES "")

# One module: a static library of src/<name>/*.cpp (an interface library when the module is headers only). Its
# include path is a folder of the build tree holding one link, <name> -> src/<name>, so `#include "<name>/x.h"`
# resolves for the module itself and for the modules that declare it, and for nobody else.
function(qw_module name)
    cmake_parse_arguments(PARSE_ARGV 1 QW "" "" "DEPS")
    if(NOT IS_DIRECTORY "${QW_SRC}/${name}")
        message(FATAL_ERROR "cmake/modules.cmake declares ${name}, but src/${name} does not exist")
    endif()
    set(include_dir "${QW_INCLUDE_ROOT}/${name}")
    file(MAKE_DIRECTORY "${include_dir}")
    if(NOT EXISTS "${include_dir}/${name}")
        file(CREATE_LINK "${QW_SRC}/${name}" "${include_dir}/${name}" SYMBOLIC)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS "${QW_SRC}/${name}/*.cpp")
    if(sources)
        add_library(qw_${name} STATIC ${sources})
        target_include_directories(qw_${name} PUBLIC "${include_dir}")
        foreach(dep ${QW_DEPS})
            if(NOT TARGET qw_${dep})
                message(FATAL_ERROR "module ${name} uses ${dep}, which is not declared before it")
            endif()
            target_link_libraries(qw_${name} PUBLIC qw_${dep})
        endforeach()
    else()
        add_library(qw_${name} INTERFACE)
        target_include_directories(qw_${name} INTERFACE "${include_dir}")
        foreach(dep ${QW_DEPS})
            target_link_libraries(qw_${name} INTERFACE qw_${dep})
        endforeach()
    endif()
    set(QW_MODULES ${QW_MODULES} ${name} PARENT_SCOPE)
endfunction()

include("${PROJECT_SOURCE_DIR}/cmake/modules.cmake")

# Every folder of src/ is a declared module, or the extension module itself.
file(GLOB qw_src_dirs LIST_DIRECTORIES true RELATIVE "${QW_SRC}" "${QW_SRC}/*")
foreach(dir ${qw_src_dirs})
    if(IS_DIRECTORY "${QW_SRC}/${dir}" AND NOT dir STREQUAL "python_abi" AND NOT dir IN_LIST QW_MODULES)
        message(FATAL_ERROR "src/${dir} is not declared in cmake/modules.cmake")
    endif()
endforeach()

target_link_libraries(qw_parallel PUBLIC Threads::Threads)
# The font subsetter for CFF-outline fonts (src/font_subset); only hb-subset is used of HarfBuzz.
pkg_check_modules(QW_HB_SUBSET REQUIRED IMPORTED_TARGET harfbuzz-subset)
target_link_libraries(qw_font_subset PRIVATE PkgConfig::QW_HB_SUBSET)
# The bidi library: character bidi classes (the first-strong direction of dir="auto" text, src/story) and the
# reordering of lines (src/flowable/bidi_fribidi.cpp).
pkg_check_modules(QW_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
target_link_libraries(qw_story PRIVATE PkgConfig::QW_FRIBIDI)
target_link_libraries(qw_flowable PRIVATE PkgConfig::QW_FRIBIDI)

add_library(quirewell_engine INTERFACE)
foreach(module ${QW_MODULES})
    target_link_libraries(quirewell_engine INTERFACE qw_${module} Threads::Threads)
endforeach()

# Links <target> to the module libraries whose headers <sources> include (`#include "<module>/..."`), directly or
# through the local headers they include (`"helper.h"`, `"../folder/helper.h"`), and to the <extra> modules. The
# files are read now, and CMake configures again when one of them changes, so a new include is picked up by the
# next build.
function(qw_link_included_modules target sources extra)
    set(used ${extra})
    set(pending ${sources})
    set(seen "")
    while(pending)
        list(POP_FRONT pending file)
        if(file IN_LIST seen OR NOT EXISTS "${file}")
            continue()
        endif()
        list(APPEND seen "${file}")
        get_filename_component(file_dir "${file}" DIRECTORY)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX MATCH "\"([^\"]+)\"" found "${line}")
            set(name "${CMAKE_MATCH_1}")
            if(name MATCHES "^([a-z0-9_]+)/" AND CMAKE_MATCH_1 IN_LIST QW_MODULES)
                list(APPEND used "${CMAKE_MATCH_1}")
            else()
                get_filename_component(local "${name}" ABSOLUTE BASE_DIR "${file_dir}")
                list(APPEND pending "${local}")
            endif()
        endforeach()
    endwhile()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seen})
    list(REMOVE_DUPLICATES used)
    foreach(module ${used})
        if(module IN_LIST QW_MODULES)
            target_link_libraries(${target} PRIVATE qw_${module})
        endif()
    endforeach()
    target_link_libraries(${target} PRIVATE Threads::Threads)
endfunction()

# The extension module: one build serves every CPython from 3.10 on (abi3). Two targets share one set of objects:
# the shipped module and, for the tests, the same module with the test-only operations. Sources that test
# QW_TEST_HOOKS (and test_hooks.cpp) are compiled once for each; the others once for both, with -Werror=undef, so a
# source that starts testing QW_TEST_HOOKS before CMake has sorted it again fails to compile instead of silently
# dropping its test operations.
find_package(Python 3.10 REQUIRED COMPONENTS Interpreter Development.SABIModule)
file(GLOB QW_ABI_SOURCES CONFIGURE_DEPENDS "${QW_SRC}/python_abi/*.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QW_ABI_SOURCES})
set(QW_ABI_SHARED_SOURCES "")
set(QW_ABI_HOOK_SOURCES "")
set(QW_ABI_TEST_ONLY_SOURCES "")
foreach(src ${QW_ABI_SOURCES})
    file(STRINGS "${src}" mentions REGEX "QW_TEST_HOOKS")
    if(src MATCHES "/test_hooks\\.cpp$")
        list(APPEND QW_ABI_TEST_ONLY_SOURCES "${src}")
    elseif(mentions)
        list(APPEND QW_ABI_HOOK_SOURCES "${src}")
    else()
        list(APPEND QW_ABI_SHARED_SOURCES "${src}")
    endif()
endforeach()
file(MAKE_DIRECTORY "${QW_INCLUDE_ROOT}/python_abi")
if(NOT EXISTS "${QW_INCLUDE_ROOT}/python_abi/python_abi")
    file(CREATE_LINK "${QW_SRC}/python_abi" "${QW_INCLUDE_ROOT}/python_abi/python_abi" SYMBOLIC)
endif()
# The stable-ABI level, as Python_add_library sets it for the modules themselves.
set(QW_PY_LIMITED_API 0x030a0000)
add_library(qw_python_abi OBJECT ${QW_ABI_SHARED_SOURCES})
target_include_directories(qw_python_abi PRIVATE "${QW_INCLUDE_ROOT}/python_abi")
target_compile_definitions(qw_python_abi PRIVATE Py_LIMITED_API=${QW_PY_LIMITED_API})
target_compile_options(qw_python_abi PRIVATE -Werror=undef)
target_link_libraries(qw_python_abi PRIVATE Python::SABIModule qw_engine)

# One extension module target named <target>, written as <dir>/_quirewell<abi suffix>.
function(qw_python_module target dir hooks)
    set(sources ${QW_ABI_HOOK_SOURCES})
    if(hooks)
        list(APPEND sources ${QW_ABI_TEST_ONLY_SOURCES})
    endif()
    Python_add_library(${target} MODULE USE_SABI 3.10 WITH_SOABI ${sources})
    target_include_directories(${target} PRIVATE "${QW_INCLUDE_ROOT}/python_abi")
    target_link_libraries(${target} PRIVATE qw_python_abi qw_engine)
    target_compile_definitions(${target} PRIVATE QW_TEST_HOOKS=${hooks})
    # The module exports PyInit__quirewell alone: a version script hides every other symbol, those that the engine
    # library and the C++ standard library's templates would otherwise export included.
    target_link_options(${target} PRIVATE
        "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/python_module.map" "LINKER:--exclude-libs,ALL")
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME _quirewell
        LIBRARY_OUTPUT_DIRECTORY "${dir}"
        LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/python_module.map")
endfunction()

qw_python_module(_quirewell "${CMAKE_BINARY_DIR}/shipped" 0)
install(TARGETS _quirewell LIBRARY DESTINATION . COMPONENT python)

if(QW_BUILD_TESTS)
    qw_python_module(_quirewell_test_hooks "${CMAKE_BINARY_DIR}" 1)

    enable_testing()
    # A plain `pip install .` on a machine without GoogleTest still builds the module; tools/build.sh installs it.
    find_package(GTest QUIET)
    if(GTest_FOUND)
        include(GoogleTest)
    else()
        message(STATUS "GoogleTest not found: the C++ unit tests are not built")
    endif()

    # The layering check over src/: include lines against cmake/modules.cmake (cycles, upward and undeclared
    # includes), naming the offending file and line.
    add_test(NAME layering
             COMMAND "${Python_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/check_layering.py" "${PROJECT_SOURCE_DIR}")

    file(GLOB QW_PROBE_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/qw_probe/*.cpp")
    add_executable(qw-probe ${QW_PROBE_SOURCES})
    target_link_libraries(qw-probe PRIVATE quirewell_engine)
    set_target_properties(qw-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

    # One recursive glob, so a new test folder is picked up by the next build without a manual re-configure.
    file(GLOB_RECURSE QW_TEST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/*_test.cpp")
    set(QW_TEST_DIRS "")
    foreach(src ${QW_TEST_SOURCES})
        get_filename_component(dir "${src}" DIRECTORY)
        list(APPEND QW_TEST_DIRS "${dir}")
    endforeach()
    list(REMOVE_DUPLICATES QW_TEST_DIRS)
    if(NOT GTest_FOUND)
        set(QW_TEST_DIRS "")
    endif()
    foreach(dir ${QW_TEST_DIRS})
        file(GLOB test_sources "${dir}/*_test.cpp" "${dir}/*.h")
        get_filename_component(module "${dir}" NAME)
        add_executable(qw_${module}_tests ${test_sources})
        # The folder's own module (tests/<module>/) and whatever its sources include.
        qw_link_included_modules(qw_${module}_tests "${test_sources}" "${module}")
        target_link_libraries(qw_${module}_tests PRIVATE GTest::gtest GTest::gtest_main)
        # The tests' own code is compiled for quick builds: most of a test file's compile time is -O2 code
        # generation for its test bodies, while the code under test (the module libraries) keeps the build's
        # optimisation.
        target_compile_options(qw_${module}_tests PRIVATE ${QW_TEST_CODE_OPTIMIZATION})
        target_compile_definitions(qw_${module}_tests PRIVATE
            QW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QW_BINARY_DIR="${CMAKE_BINARY_DIR}")
        set_target_properties(qw_${module}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
        gtest_discover_tests(qw_${module}_tests
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 300)
    endforeach()
endif()

# Fuzz entry points. The normal build links each into a replay runner that feeds it every file of its corpus, so
# CTest replays every seed and every past finding without sanitizers; a QW_FUZZ build links libFuzzer instead.
file(GLOB QW_FUZZ_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*_fuzzer.cpp")
if(QW_FUZZ_SOURCES AND NOT QW_FUZZ AND QW_BUILD_TESTS)
    # The replay driver is compiled once and linked into every runner.
    add_library(qw_fuzz_replay_main OBJECT "${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp")
endif()
foreach(src ${QW_FUZZ_SOURCES})
    get_filename_component(name "${src}" NAME_WE)
    string(REGEX REPLACE "_fuzzer$" "" format "${name}")
    if(QW_FUZZ)
        add_executable(qw_${name} EXCLUDE_FROM_ALL ${src})
        target_link_options(qw_${name} PRIVATE -fsanitize=fuzzer)
        qw_link_included_modules(qw_${name} "${src}" "")
        set_target_properties(qw_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    elseif(QW_BUILD_TESTS)
        add_executable(qw_${name}_replay ${src})
        target_link_libraries(qw_${name}_replay PRIVATE qw_fuzz_replay_main)
        qw_link_included_modules(qw_${name}_replay "${src}" "")
        set_target_properties(qw_${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
        add_test(NAME fuzz_replay.${format}
                 COMMAND qw_${name}_replay "${PROJECT_SOURCE_DIR}/tests/corpus/${format}")
        set_tests_properties(fuzz_replay.${format} PROPERTIES TIMEOUT 600)
    endif()
endforeach()

if(QW_BUILD_BENCH)
    find_package(benchmark QUIET)
    if(benchmark_FOUND)
        # Benchmarks compare against the reference libraries when they are installed.
        find_package(ZLIB QUIET)
        find_package(PNG QUIET)
        find_package(JPEG QUIET)
        file(GLOB QW_BENCH_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/*_bench.cpp")
        foreach(src ${QW_BENCH_SOURCES})
            get_filename_component(name "${src}" NAME_WE)
            add_executable(qw_${name} EXCLUDE_FROM_ALL ${src})
            qw_link_included_modules(qw_${name} "${src}" "")
            target_link_libraries(qw_${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
            target_compile_definitions(qw_${name} PRIVATE QW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
            if(ZLIB_FOUND)
                target_link_libraries(qw_${name} PRIVATE ZLIB::ZLIB)
                target_compile_definitions(qw_${name} PRIVATE QW_HAVE_ZLIB=1)
            endif()
            if(PNG_FOUND)
                target_link_libraries(qw_${name} PRIVATE PNG::PNG)
                target_compile_definitions(qw_${name} PRIVATE QW_HAVE_LIBPNG=1)
            endif()
            if(JPEG_FOUND)
                target_link_libraries(qw_${name} PRIVATE JPEG::JPEG)
                target_compile_definitions(qw_${name} PRIVATE QW_HAVE_LIBJPEG=1)
            endif()
            set_target_properties(qw_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
            list(APPEND QW_BENCH_TARGETS qw_${name})
        endforeach()
        if(QW_BENCH_TARGETS)
            add_custom_target(benchmarks DEPENDS ${QW_BENCH_TARGETS})
        endif()
    endif()
endif()
