# Precompiled headers for the larger targets (QW_PCH). Most of a source's compile time before code generation goes
# to parsing the same standard and module headers again: a flowable source spends about 2.7 s of CPU in the front
# end, 1.5 s with the module's common headers precompiled, and a test source 4.3 s of its 6.5 s. With a warm
# compiler cache, per-file cache hits beat that, and one edit to a precompiled header would miss the cache for the
# whole target; so the default is on only when the tree is configured without a compiler cache (a fresh CI machine).
#
# A target's precompiled header is made of the headers its own sources include directly and often: each included
# by at least a tenth of them (and by two), standard ones first. Only headers the target may include are taken
# (its own module's and those of the modules it depends on, plus outside libraries its sources already name), so
# a precompiled header never lets a source see a module that the layering hides from it. Every source still
# includes what it uses: the build without QW_PCH (the developers' default) proves that each one stands alone.

# Targets with fewer sources than this get no precompiled header: its own compile (5-7 s) and its file (100-200 MB)
# would cost more than it saves.
set(QW_PCH_MIN_SOURCES 6)
# The same for translation units, when unity batches (qw_unity_batches, called first) have put the sources into
# fewer of them: each saves the headers' parse once, while the header's own compile parses them once and writes
# them out, and every unit then loads the whole file. With up to three units that is a loss (one core, no cache):
# the engine tests' two batches take 107 s without it against 178 s with it, the style tests' 79 s against 109 s,
# qw-probe's three 105 s against 120 s, python_abi's two 75 s against 85 s; a single unit about the same or a
# second more. At four (the story tests) it is even.
set(QW_PCH_MIN_UNITS 4)

# qw_precompile_common_headers(<target> <sources> <modules>)
#   Precompiles, for <target>, the headers that its <sources> include often, among the standard and outside
#   headers and those of the modules named in <modules> (the target's own and what it depends on).
function(qw_precompile_common_headers target sources modules)
    if(NOT QW_PCH)
        return()
    endif()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx)$")
    list(LENGTH sources count)
    if(count LESS QW_PCH_MIN_SOURCES)
        return()
    endif()
    get_target_property(units ${target} QW_TRANSLATION_UNITS)
    if(units AND units LESS QW_PCH_MIN_UNITS)
        return()
    endif()
    math(EXPR needed "(${count} + 9) / 10")
    if(needed LESS 2)
        set(needed 2)
    endif()
    set(names "")
    foreach(file ${sources})
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        set(in_file "")
        foreach(line ${lines})
            if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
                set(name "<${CMAKE_MATCH_1}>")
            elseif(line MATCHES "#[ \t]*include[ \t]*\"(([a-z0-9_]+)/[^\"]+\\.h)\"" AND CMAKE_MATCH_2 IN_LIST modules)
                set(name "${CMAKE_MATCH_1}")
            else()
                continue()  # a local helper header, or one of a module the target does not use
            endif()
            if(NOT name IN_LIST in_file)
                list(APPEND in_file "${name}")
                string(MAKE_C_IDENTIFIER "${name}" key)
                if(NOT DEFINED seen_${key})
                    set(seen_${key} 0)
                    list(APPEND names "${name}")
                endif()
                math(EXPR seen_${key} "${seen_${key}} + 1")
            endif()
        endforeach()
    endforeach()
    # The interpreter's header must come before any standard header, as every source of the extension module
    # includes it; then the standard and outside headers; then the project's.
    set(first "")
    set(outside "")
    set(project "")
    foreach(name ${names})
        string(MAKE_C_IDENTIFIER "${name}" key)
        if(seen_${key} LESS needed)
            continue()
        endif()
        if(name STREQUAL "<Python.h>")
            list(APPEND first "${name}")
        elseif(name MATCHES "^<")
            list(APPEND outside "${name}")
        else()
            list(APPEND project "\"${name}\"")
        endif()
    endforeach()
    set(headers ${first} ${outside} ${project})
    if(headers)
        target_precompile_headers(${target} PRIVATE ${headers})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            # GCC before 13 does not keep `#pragma GCC diagnostic` in a precompiled header, and libstdc++ uses
            # those pragmas to silence these three flow warnings inside std::char_traits, where GCC 12 reports
            # false out-of-bounds copies for ordinary string concatenation. The build without QW_PCH keeps them.
            target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
        endif()
    endif()
endfunction()

# The modules whose headers <target>'s sources may include: those it links, and what they depend on.
function(qw_visible_modules out target)
    set(result "")
    set(pending "")
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib ${links} ${interface_links})
        if(lib MATCHES "^qw_(.+)$" AND TARGET ${lib})
            list(APPEND pending ${CMAKE_MATCH_1})
        endif()
    endforeach()
    while(pending)
        list(POP_FRONT pending module)
        if(module IN_LIST result OR NOT module IN_LIST QW_MODULES)
            continue()
        endif()
        list(APPEND result ${module})
        get_target_property(deps qw_${module} INTERFACE_LINK_LIBRARIES)
        foreach(dep ${deps})
            if(dep MATCHES "^qw_(.+)$")
                list(APPEND pending ${CMAKE_MATCH_1})
            endif()
        endforeach()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
