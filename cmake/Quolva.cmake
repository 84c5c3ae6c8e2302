# Helpers that assemble our CLAP modules from the framework's sources without
# writing anything outside the build tree.

if(NOT EXISTS "${DPF_ROOT}/distrho/DistrhoPluginMain.cpp")
  message(FATAL_ERROR "DPF not found in ${DPF_ROOT} (install dpf-source or set DPF_ROOT)")
endif()
set(DPF_ROOT_DIR "${DPF_ROOT}")
set(QUOLVA_COMMON_DIR "${CMAKE_CURRENT_LIST_DIR}/../plugins/common")
include("${CMAKE_CURRENT_LIST_DIR}/Layout.cmake")
include("${DPF_ROOT}/cmake/DPF-plugin.cmake")

# Warnings for our own code; the framework's sources are compiled quietly.
set(QUOLVA_WARNINGS -Wall -Wextra)

function(quolva_own_code_flags target)
  target_compile_options(${target} PRIVATE ${QUOLVA_WARNINGS})
  dpf__set_target_defaults(${target})
endfunction()

# The framework's DGL library (OpenGL flavour), built once per build tree.
function(quolva_add_dgl)
  if(TARGET dgl-opengl)
    return()
  endif()
  dpf__add_dgl_opengl()
  target_compile_options(dgl-opengl PRIVATE -w)
  # Consumers see the framework headers as system headers.
  get_target_property(_inc dgl-opengl INTERFACE_INCLUDE_DIRECTORIES)
  set_property(TARGET dgl-opengl APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_inc})
endfunction()

# quolva__framework(<target> <config target> <entry source> CLAP|VST3|LV2 <has editor>)
# The framework's plug-in code with one format's wrapper, as objects for a
# module whose entry points are ours; quiet, like all of the framework.
function(quolva__framework TARGET CONFIG ENTRY FORMAT HAS_UI)
  add_library(${TARGET} OBJECT "${ENTRY}")
  target_compile_definitions(${TARGET} PRIVATE DISTRHO_PLUGIN_TARGET_${FORMAT})
  target_compile_options(${TARGET} PRIVATE -w)
  if(QUOLVA_TSAN)
    # ThreadSanitizer watches our code; races among the framework's own
    # accesses are listed in tests/tsan/suppressions.txt instead.
    target_compile_options(${TARGET} PRIVATE -fno-sanitize=thread)
  endif()
  target_link_libraries(${TARGET} PRIVATE ${CONFIG})
  dpf__set_target_defaults(${TARGET})
  if(HAS_UI)
    quolva_add_dgl()
    # The wrapper must see the editor's definitions (DGL_OPENGL, HAVE_OPENGL), or
    # it leaves out its editor.
    target_link_libraries(${TARGET} PRIVATE dgl-opengl-definitions dgl-system-libs-definitions)
    target_include_directories(${TARGET} SYSTEM PRIVATE "${DPF_ROOT}/dgl")
    target_sources(${TARGET} PRIVATE "${DPF_ROOT}/distrho/DistrhoUIMain.cpp")
  endif()
endfunction()

# quolva_add_plugin(<Name> DIR <plugin dir> PARAMS <parameter table header> DSP <sources...>
#                   [UI <sources...> LAYOUT <layout file>] [UI_LIBS <libs...>])
# Builds <Name>-dsp (our engine), <Name>-ui (our editor) and the modules: <Name>
# written as clap/<Name>.clap and <Name>-vst3, the bundle vst3/<Name>.vst3; also
# <Name>-static, the engine with the framework's plug-in base, for the unit
# tests and benchmarks.
function(quolva_add_plugin NAME)
  cmake_parse_arguments(ARG "" "DIR;PARAMS;LAYOUT" "DSP;UI;UI_LIBS" ${ARGN})

  # The plug-in's parameter table and shared headers, free of the framework,
  # for tests and tools too.
  add_library(${NAME}-params INTERFACE)
  target_include_directories(${NAME}-params INTERFACE "${ARG_DIR}" "${QUOLVA_COMMON_DIR}")
  # The editor's geometry as <Name>Layout.hpp (namespace quolva::layout::<name>).
  if(ARG_LAYOUT)
    string(TOLOWER "${NAME}" _lower)
    quolva_layout_header("${ARG_DIR}/${ARG_LAYOUT}" "${PROJECT_BINARY_DIR}/generated/${NAME}Layout.hpp"
                         "quolva::layout::${_lower}")
    target_include_directories(${NAME}-params INTERFACE "${PROJECT_BINARY_DIR}/generated")
  endif()

  add_library(${NAME}-config INTERFACE)
  target_link_libraries(${NAME}-config INTERFACE ${NAME}-params)
  # The project version is the plug-ins' version in every format.
  target_compile_definitions(${NAME}-config INTERFACE
    QUOLVA_VERSION="${PROJECT_VERSION}"
    QUOLVA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    QUOLVA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    QUOLVA_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    QUOLVA_PARAMS_HEADER="${ARG_PARAMS}")
  target_include_directories(${NAME}-config SYSTEM INTERFACE "${DPF_ROOT}/distrho" "${DPF_ROOT}/distrho/src")
  if(NOT ARG_UI)
    target_compile_definitions(${NAME}-config INTERFACE QUOLVA_NO_EDITOR)
  endif()

  add_library(${NAME}-dsp STATIC ${ARG_DSP})
  target_link_libraries(${NAME}-dsp PUBLIC ${NAME}-config)
  quolva_own_code_flags(${NAME}-dsp)

  # Framework plug-in base without any wrapper, for tests and benchmarks.
  add_library(${NAME}-static STATIC "${DPF_ROOT}/distrho/DistrhoPluginMain.cpp")
  target_compile_definitions(${NAME}-static PRIVATE DISTRHO_PLUGIN_TARGET_STATIC)
  target_compile_options(${NAME}-static PRIVATE -w)
  target_link_libraries(${NAME}-static PUBLIC ${NAME}-dsp)
  dpf__set_target_defaults(${NAME}-static)

  # The module: the framework's CLAP wrapper behind our own entry (ClapBoundary.cpp).
  quolva__framework(${NAME}-framework ${NAME}-config "${QUOLVA_COMMON_DIR}/FrameworkEntry.cpp" CLAP "${ARG_UI}")

  add_library(${NAME} MODULE
    "${QUOLVA_COMMON_DIR}/ClapBoundary.cpp"
    "${QUOLVA_COMMON_DIR}/ClapEditor.cpp"
    "${QUOLVA_COMMON_DIR}/ClapHost.cpp"
    "${QUOLVA_COMMON_DIR}/ClapState.cpp"
    "${QUOLVA_COMMON_DIR}/EditorScale.cpp"
    "${QUOLVA_COMMON_DIR}/ParamText.cpp"
    "${QUOLVA_COMMON_DIR}/StateCodec.cpp"
    $<TARGET_OBJECTS:${NAME}-framework>)
  target_link_libraries(${NAME} PRIVATE ${NAME}-dsp)
  quolva_own_code_flags(${NAME})
  dpf__set_target_defaults(${NAME})
  dpf__set_module_export_list(${NAME} "clap")
  if(MINGW)
    target_link_libraries(${NAME} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()

  if(ARG_UI)
    quolva_add_dgl()
    add_library(${NAME}-ui STATIC ${ARG_UI})
    target_link_libraries(${NAME}-ui PUBLIC ${NAME}-config dgl-opengl dgl-opengl-definitions dgl-system-libs ${ARG_UI_LIBS})
    quolva_own_code_flags(${NAME}-ui)
    target_link_libraries(${NAME} PRIVATE ${NAME}-ui)
  endif()

  set_target_properties(${NAME} PROPERTIES
    OUTPUT_NAME "${NAME}"
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/clap")

  # The VST3 bundle: the framework's VST3 wrapper behind our own entry points
  # (Vst3Boundary.cpp), laid out as hosts expect on each system.
  quolva__framework(${NAME}-vst3-framework ${NAME}-config "${QUOLVA_COMMON_DIR}/Vst3FrameworkEntry.cpp" VST3 "${ARG_UI}")
  add_library(${NAME}-vst3 MODULE
    "${QUOLVA_COMMON_DIR}/Vst3Boundary.cpp"
    "${QUOLVA_COMMON_DIR}/ParamText.cpp"
    "${QUOLVA_COMMON_DIR}/StateCodec.cpp"
    $<TARGET_OBJECTS:${NAME}-vst3-framework>)
  target_link_libraries(${NAME}-vst3 PRIVATE ${NAME}-dsp)
  if(ARG_UI)
    target_link_libraries(${NAME}-vst3 PRIVATE ${NAME}-ui)
  endif()
  quolva_own_code_flags(${NAME}-vst3)
  dpf__set_module_export_list(${NAME}-vst3 "vst3")
  if(MINGW)
    target_link_libraries(${NAME}-vst3 PRIVATE -static -static-libgcc -static-libstdc++)
    set(_vst3_dir "x86_64-win")
    set(_vst3_suffix ".vst3")
  else()
    set(_vst3_dir "x86_64-linux")
    set(_vst3_suffix ".so")
  endif()
  set_target_properties(${NAME}-vst3 PROPERTIES
    OUTPUT_NAME "${NAME}"
    PREFIX ""
    SUFFIX "${_vst3_suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/vst3/${NAME}.vst3/Contents/${_vst3_dir}")

  # The LV2 bundle (Linux): the engine and editor built again without the
  # framework's state, which only the CLAP and VST3 builds need; a DSP binary
  # with the framework's LV2 wrapper behind our entry point (Lv2Boundary.cpp),
  # an editor binary, and the .ttl files written after the build from the
  # plug-in's own data and mended by tools/lv2_ttl.py.
  if(NOT WIN32)
    quolva__add_lv2(${NAME} "${ARG_DSP}" "${ARG_UI}" "${ARG_UI_LIBS}")
  endif()
endfunction()

function(quolva__add_lv2 NAME DSP UI UI_LIBS)
  set(_bundle "${PROJECT_BINARY_DIR}/lv2/${NAME}.lv2")
  add_library(${NAME}-config-lv2 INTERFACE)
  target_link_libraries(${NAME}-config-lv2 INTERFACE ${NAME}-config)
  target_compile_definitions(${NAME}-config-lv2 INTERFACE QUOLVA_FORMAT_LV2)
  add_library(${NAME}-dsp-lv2 STATIC ${DSP})
  target_link_libraries(${NAME}-dsp-lv2 PUBLIC ${NAME}-config-lv2)
  quolva_own_code_flags(${NAME}-dsp-lv2)

  # The framework's DSP side, for the module and for the .ttl writer.
  quolva__framework(${NAME}-lv2-framework ${NAME}-config-lv2 "${QUOLVA_COMMON_DIR}/Lv2FrameworkEntry.cpp" LV2 "")
  if(UI)
    # The DSP side knows of the editor (the .ttl names it) without its code.
    quolva_add_dgl()
    target_link_libraries(${NAME}-lv2-framework PRIVATE dgl-opengl-definitions)
  endif()

  add_library(${NAME}-lv2 MODULE "${QUOLVA_COMMON_DIR}/Lv2Boundary.cpp" $<TARGET_OBJECTS:${NAME}-lv2-framework>)
  target_link_libraries(${NAME}-lv2 PRIVATE ${NAME}-dsp-lv2)
  quolva_own_code_flags(${NAME}-lv2)
  dpf__set_module_export_list(${NAME}-lv2 "lv2-dsp")
  set_target_properties(${NAME}-lv2 PROPERTIES OUTPUT_NAME "${NAME}_dsp" PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${_bundle}")

  if(UI)
    add_library(${NAME}-ui-lv2 STATIC ${UI})
    target_link_libraries(${NAME}-ui-lv2 PUBLIC ${NAME}-config-lv2 dgl-opengl dgl-opengl-definitions dgl-system-libs ${UI_LIBS})
    quolva_own_code_flags(${NAME}-ui-lv2)
    add_library(${NAME}-lv2-ui MODULE "${DPF_ROOT}/distrho/DistrhoUIMain.cpp")
    target_compile_definitions(${NAME}-lv2-ui PRIVATE DISTRHO_PLUGIN_TARGET_LV2)
    target_compile_options(${NAME}-lv2-ui PRIVATE -w)
    target_include_directories(${NAME}-lv2-ui SYSTEM PRIVATE "${DPF_ROOT}/dgl")
    target_link_libraries(${NAME}-lv2-ui PRIVATE ${NAME}-ui-lv2 dgl-system-libs-definitions)
    dpf__set_target_defaults(${NAME}-lv2-ui)
    dpf__set_module_export_list(${NAME}-lv2-ui "lv2-ui")
    set_target_properties(${NAME}-lv2-ui PROPERTIES OUTPUT_NAME "${NAME}_ui" PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${_bundle}")
    add_dependencies(${NAME}-lv2 ${NAME}-lv2-ui)
  endif()

  add_executable(${NAME}-lv2-ttl "${QUOLVA_COMMON_DIR}/Lv2Ttl.cpp" $<TARGET_OBJECTS:${NAME}-lv2-framework>)
  target_link_libraries(${NAME}-lv2-ttl PRIVATE ${NAME}-dsp-lv2)
  dpf__set_target_defaults(${NAME}-lv2-ttl)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET ${NAME}-lv2 POST_BUILD
    COMMAND "$<TARGET_FILE:${NAME}-lv2-ttl>" "${NAME}_dsp"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/lv2_ttl.py" "${_bundle}"
            --version "${PROJECT_VERSION}" --name "${NAME}"
    WORKING_DIRECTORY "${_bundle}"
    VERBATIM)
endfunction()
