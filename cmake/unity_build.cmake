# Unity batches (QW_UNITY): the sources of a larger target are compiled a batch at a time, each batch one
# translation unit that includes its sources in turn. The standard and module headers are then parsed, and their
# inline functions and templates compiled, once per batch instead of once per source: most of a source's compile
# time before this went to exactly that. A batch holds the sources of one target only, so each module keeps its own
# include path and an include against the layering still fails to compile.
#
# Like precompiled headers (with which they combine), batches pay off when nothing is cached: a compiler cache
# hashes a batch as a whole, and one edit recompiles the whole batch. So the default is on only when the tree is
# configured without a compiler cache (a fresh CI machine); developers with ccache keep one object per source.
#
# A source whose file-local names (anonymous namespace, static) clash with another's of the same target, or that
# relies on being alone in its translation unit, is compiled on its own: list it in QW_UNITY_ALONE below, with the
# reason. Most clashes are found by the compiler (a redefinition); the one it cannot find is two file-local
# functions of one name whose parameter lists differ, which a batch would make overloads of each other.
# tools/unity_overloads.sh lists those from the objects of a unity build at -O0 (the fuzz compile check's tree).

# Sources per batch. Larger batches save more parsing; on 2 processors 16 still gives the larger modules
# several batches to run side by side.
set(QW_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch (QW_UNITY)")
# The GoogleTest programs and qw-probe: their own code is compiled at -O0, where a batch's time is mostly the
# headers' inline functions and templates emitted once per batch, so fewer, larger batches cost less in all
# (compiling every test-side object on 2 processors beside a loaded machine: 968 s in batches of 16, 882 s in 32).
set(QW_UNITY_TEST_BATCH_SIZE 32 CACHE STRING "Sources per unity batch of the test programs and qw-probe (QW_UNITY)")
# Targets with fewer sources than this are compiled one source at a time.
set(QW_UNITY_MIN_SOURCES 4)
# The same for the GoogleTest programs: their own code is compiled at -O0, where most of a source's time goes to
# emitting the templates and inline functions of the headers it uses, once per translation unit (a test source
# alone costs three to four times its share of a batch), so even two sources are worth one batch.
set(QW_UNITY_MIN_TEST_SOURCES 2)

# Sources (relative to the checkout) compiled alone in unity builds. Each of the first defines a file-local name (a
# constant, a helper such as pt() or clamp01(), a struct) that another source of its target defines too, or a
# file-local overload that would make a call of another source's ambiguous (or, the three marked, a function of the
# same name and arity that tools/unity_overloads.sh reports: kept apart rather than left to overload resolution).
# Test sources keep out of this list: a helper that several test files of one target need lives in a header of
# their folder (test_points.h, text_points.h, pdf_test_values.h) instead of a copy in each, a file-local helper
# has a name of its own, and GoogleTest's namespace is written `::testing::` inside a module namespace where a
# helper header declares a `testing` namespace of its own (quirewell::flowable::testing). The test sources still
# listed clash with some of their target's and share a side batch below.
set(QW_UNITY_ALONE
    src/a11y_audit/a11y_facts.cpp
    src/core/packed_commands.cpp
    src/engine/binding_batch.cpp
    src/engine/compiled_document.cpp
    src/engine/compiled_flow.cpp
    src/engine/image_pages.cpp
    src/engine/render_styles.cpp
    src/flate/inflate.cpp
    src/paint/border_image.cpp
    src/flowable/container_flowable_split.cpp
    src/paint/gradient_stops.cpp
    src/flowable/inline_layout.cpp
    src/flowable/multicolumn_draw.cpp
    src/flowable/multicolumn_flowable.cpp
    src/flowable/paragraph_metrics.cpp
    src/paint/skip_ink.cpp
    src/flowable/table_fragment.cpp
    src/flowable/table_widths.cpp  # sat_add
    src/flowable/text_run.cpp
    src/font/shaped_words.cpp
    src/image/png_reader.cpp
    src/paginate/page_data_collection.cpp  # saturating_add
    src/pdf/pdf_shading.cpp
    src/pdf/pdf_tokens.cpp
    src/pdf/pdf_type3.cpp
    src/pdf_reader/pdf_document.cpp
    src/pdf_reader/serializer.cpp
    src/raster/paint.cpp
    src/raster/raster_path.cpp  # finite
    src/shaping/gsub.cpp
    src/shaping/script_passes.cpp
    src/shaping/shape.cpp
    src/story/list_convert.cpp
    src/story/story.cpp
    src/story/story_values.cpp
    src/story/svg_convert.cpp
    src/story/table_build.cpp
    src/story/table_flex_rows.cpp
    src/style/color_mix.cpp
    src/style/color_spaces.cpp
    src/style/css_math.cpp
    src/style/image_value.cpp
    src/style/property_dispatch.cpp
    src/svg/svg_style_resolve.cpp
    tests/engine/batch_workers_test.cpp
    tests/engine/binding_plan_test.cpp
    tests/engine/doc_plan_test.cpp
    tests/engine/render_styles_test.cpp
    tests/engine/watermark_plan_test.cpp
    tests/flowable/background_paint_test.cpp
    tests/flowable/border_paint_test.cpp
    tests/flowable/box_shadow_test.cpp
    tests/flowable/clip_path_test.cpp
    tests/flowable/compiled_fragment_surface_test.cpp
    tests/flowable/container_draw_test.cpp
    tests/flowable/container_fragment_test.cpp
    tests/flowable/container_grid_row_test.cpp
    tests/flowable/container_split_test.cpp
    tests/flowable/corner_geometry_test.cpp
    tests/flowable/expanded_width_test.cpp
    tests/flowable/inline_block_layout_flowable_test.cpp
    tests/flowable/inline_layout_test.cpp
    tests/flowable/kinds_test.cpp
    tests/flowable/layout_span_test.cpp
    tests/flowable/leader_test.cpp
    tests/flowable/overflow_clip_test.cpp
    tests/flowable/paragraph_decor_test.cpp
    tests/flowable/positioned_test.cpp
    tests/flowable/svg_flowable_test.cpp
    tests/flowable/table_collapsed_layout_test.cpp
    tests/flowable/table_widths_test.cpp
    tests/story/box_style_test.cpp
    tests/story/convert_predicates_test.cpp
    tests/story/inline_text_test.cpp
    tests/story/replaced_convert_test.cpp
    tests/story/story_test.cpp
    tests/story/wrappers_test.cpp
    tests/style/basic_shape_test.cpp
    tests/style/computed_style_test.cpp
    tests/style/stylesheet_test.cpp
    tests/style/value_mutation_test.cpp
    tools/qw_probe/probe_audit.cpp
    tools/qw_probe/probe_pdf.cpp
    tools/qw_probe/probe_pdf_raster.cpp
    tools/qw_probe/probe_png_corpus.cpp
)

# Sources compiled on their own for time, not for a clash: each is heavy enough that a batch holding it was the
# longest step of its module's build (the style module's first batch held all three and took 89 s of set-up's
# critical path on 2 processors), so apart they compile beside the rest of their module's batches.
set(QW_UNITY_SPLIT
    src/style/computed_build.cpp
    src/style/computed_cascade.cpp
    src/style/computed_revert.cpp
)

# Side batches: sources of QW_UNITY_ALONE that clash with some of their target's sources but with none of the others
# listed beside them, compiled as one batch each (a batch per string below, its sources separated by spaces)
# instead of one translation unit per source. The groups were formed from the names each source defines at
# namespace scope (its object's file-local symbols and its own text, parameter lists ignored, so a same-named
# helper with other parameters keeps two sources apart) and the names its using-directives bring in: within a batch
# every anonymous namespace is one, so one source's `using namespace` reaches the next, and only sources with the
# same using-directives share a group. The flowable tests that write `testing::` inside namespace
# quirewell::flowable stay away from those that include a header declaring quirewell::flowable::testing. Together
# they compile 40 sources in 12 batches instead of 40 translation units. A source that starts to clash with a
# group-mate is a compile error (a redefinition) or, for a same-named function with other parameter types, listed
# by tools/unity_overloads.sh: move it to a group of its own (or drop it from here, which compiles it alone).
set(QW_UNITY_SIDE_BATCHES
    "tests/flowable/border_paint_test.cpp tests/flowable/compiled_fragment_surface_test.cpp
     tests/flowable/layout_span_test.cpp tests/flowable/svg_flowable_test.cpp"
    "tests/flowable/box_shadow_test.cpp tests/flowable/container_grid_row_test.cpp tests/flowable/inline_layout_test.cpp
     tests/flowable/kinds_test.cpp tests/flowable/leader_test.cpp"
    "tests/flowable/clip_path_test.cpp tests/flowable/container_split_test.cpp tests/flowable/paragraph_decor_test.cpp"
    "tests/flowable/corner_geometry_test.cpp tests/flowable/table_widths_test.cpp"
    "tests/flowable/overflow_clip_test.cpp tests/flowable/table_collapsed_layout_test.cpp"
    "tests/flowable/container_draw_test.cpp tests/flowable/container_fragment_test.cpp
     tests/flowable/expanded_width_test.cpp tests/flowable/inline_block_layout_flowable_test.cpp
     tests/flowable/positioned_test.cpp"
    "tests/engine/batch_workers_test.cpp tests/engine/binding_plan_test.cpp tests/engine/doc_plan_test.cpp
     tests/engine/render_styles_test.cpp tests/engine/watermark_plan_test.cpp"
    "tests/story/box_style_test.cpp tests/story/inline_text_test.cpp"
    "tests/story/convert_predicates_test.cpp tests/story/story_test.cpp"
    "tests/story/replaced_convert_test.cpp tests/story/wrappers_test.cpp"
    "tests/style/basic_shape_test.cpp tests/style/computed_style_test.cpp tests/style/stylesheet_test.cpp
     tests/style/value_mutation_test.cpp"
    "tools/qw_probe/probe_audit.cpp tools/qw_probe/probe_pdf.cpp tools/qw_probe/probe_pdf_raster.cpp
     tools/qw_probe/probe_png_corpus.cpp"
)
set(qw_side_index 0)
foreach(qw_side_batch ${QW_UNITY_SIDE_BATCHES})
    string(REGEX REPLACE "[ \t\n]+" ";" qw_side_files "${qw_side_batch}")
    foreach(qw_side_file ${qw_side_files})
        if(qw_side_file AND NOT qw_side_file IN_LIST QW_UNITY_ALONE)
            message(FATAL_ERROR "cmake/unity_build.cmake: side batch source ${qw_side_file} is not in QW_UNITY_ALONE")
        endif()
        if(qw_side_file)
            string(MAKE_C_IDENTIFIER "${qw_side_file}" qw_side_key)
            set(QW_UNITY_SIDE_OF_${qw_side_key} "side${qw_side_index}")
        endif()
    endforeach()
    math(EXPR qw_side_index "${qw_side_index} + 1")
endforeach()

# qw_unity_batches(<target> [<min sources>])
#   Compiles <target>'s sources in unity batches (when QW_UNITY is on and it has at least <min sources>, by default
#   QW_UNITY_MIN_SOURCES), except those in QW_UNITY_ALONE and
#   QW_UNITY_SPLIT, which are compiled alone or, when listed in QW_UNITY_SIDE_BATCHES, in their side batch. A target without side batches
#   leaves the batching to CMake (batches of QW_UNITY_BATCH_SIZE in source order); one with them names every batch
#   itself (UNITY_BUILD_MODE GROUP), the others exactly as CMake would have made them.
function(qw_unity_batches target)
    if(NOT QW_UNITY)
        return()
    endif()
    set(min_sources ${QW_UNITY_MIN_SOURCES})
    if(ARGC GREATER 1)
        set(min_sources ${ARGV1})
    endif()
    set(batch_size ${QW_UNITY_BATCH_SIZE})
    if(ARGC GREATER 2)
        set(batch_size ${ARGV2})
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx)$")
    list(LENGTH sources count)
    # The number of translation units the target compiles (QW_TRANSLATION_UNITS), for qw_precompile_common_headers.
    set_target_properties(${target} PROPERTIES QW_TRANSLATION_UNITS ${count})
    if(count LESS min_sources)
        return()
    endif()
    set(batched "")
    set(sided "")
    set(alone 0)
    set(side_groups "")
    foreach(file ${sources})
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${file}")
        string(MAKE_C_IDENTIFIER "${rel}" key)
        if(DEFINED QW_UNITY_SIDE_OF_${key})
            list(APPEND sided "${file}")
            list(APPEND side_groups "${QW_UNITY_SIDE_OF_${key}}")
        elseif(rel IN_LIST QW_UNITY_ALONE OR rel IN_LIST QW_UNITY_SPLIT)
            set_source_files_properties("${file}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            math(EXPR alone "${alone} + 1")
        else()
            list(APPEND batched "${file}")
        endif()
    endforeach()
    list(LENGTH batched batched_count)
    list(REMOVE_DUPLICATES side_groups)
    list(LENGTH side_groups side_count)
    math(EXPR units "(${batched_count} + ${batch_size} - 1) / ${batch_size} + ${alone} + ${side_count}")
    set_target_properties(${target} PROPERTIES QW_TRANSLATION_UNITS ${units})
    if(NOT sided)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(index 0)
    foreach(file ${batched})
        math(EXPR batch "${index} / ${batch_size}")
        set_source_files_properties("${file}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${batch}")
        math(EXPR index "${index} + 1")
    endforeach()
    foreach(file ${sided})
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${file}")
        string(MAKE_C_IDENTIFIER "${rel}" key)
        set_source_files_properties("${file}" TARGET_DIRECTORY ${target} PROPERTIES
            UNITY_GROUP "${QW_UNITY_SIDE_OF_${key}}")
    endforeach()
endfunction()

# Batches of the benchmark sources when they are compiled into one program (QW_BENCH_ONE_PROGRAM, CI's compile check
# of them): each benchmark keeps its helpers and BM_ functions in an anonymous namespace, which a batch makes one,
# so the sources of a batch define no name twice (a source that starts to is a compile error naming both: move it
# to another batch). A benchmark listed in no batch is compiled on its own.
set(QW_UNITY_BENCH_BATCHES
    "bench/bidi_bench.cpp bench/border_paint_bench.cpp bench/computed_style_bench.cpp bench/container_bench.cpp
     bench/core_bench.cpp bench/css_declarations_bench.cpp bench/deflate_bench.cpp bench/footnote_bench.cpp
     bench/inline_bench.cpp bench/intrinsic_width_bench.cpp bench/jpeg_bench.cpp bench/logs_bench.cpp"
    "bench/css_bench.cpp bench/decoration_bench.cpp bench/flate_bench.cpp bench/flex_bench.cpp
     bench/html_bench.cpp bench/list_story_bench.cpp bench/multicol_bench.cpp bench/paged_bench.cpp
     bench/paginate_bench.cpp bench/parallel_bench.cpp bench/pdf_content_bench.cpp bench/pdf_reader_bench.cpp"
    "bench/font_bench.cpp bench/pdf_bench.cpp bench/png_bench.cpp bench/raster_core_bench.cpp
     bench/sha256_bench.cpp bench/shadow_clip_bench.cpp bench/shaping_bench.cpp bench/style_values_bench.cpp
     bench/svg_bench.cpp bench/table_bench.cpp bench/text_layout_bench.cpp bench/vertical_bench.cpp"
    "bench/raster_bench.cpp bench/spill_bench.cpp bench/svg_paint_bench.cpp"
    "bench/raster_text_bench.cpp bench/story_bench.cpp"
)

# qw_bench_unity_batches(<target>)
#   Compiles <target>'s benchmark sources in the batches of QW_UNITY_BENCH_BATCHES (when QW_UNITY is on).
function(qw_bench_unity_batches target)
    if(NOT QW_UNITY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(index 0)
    foreach(batch ${QW_UNITY_BENCH_BATCHES})
        string(REGEX REPLACE "[ \t\n]+" ";" files "${batch}")
        foreach(file ${files})
            if(file)
                set_source_files_properties("${PROJECT_SOURCE_DIR}/${file}" TARGET_DIRECTORY ${target} PROPERTIES
                    UNITY_GROUP "bench${index}")
            endif()
        endforeach()
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()
