# Included by the top-level build, which cross-compiles the plug-ins: builds tools/ as an
# external project with the host's own compiler into <build>/tools, and gives the
# cross build the tools' paths, their tests and the target that redraws the atlas.
include(ExternalProject)

set(NATIVE_TOOLS_DIR ${CMAKE_BINARY_DIR}/tools)
set(SPEEDOMETER_ATLAS_TOOL ${NATIVE_TOOLS_DIR}/bin/speedometer_atlas)
set(RENDER_FRAME_TOOL ${NATIVE_TOOLS_DIR}/bin/render_frame)
set(SPEEDOMETER_ATLAS_PNG ${PROJECT_SOURCE_DIR}/speedometer/atlas.png)
set(native_tool_tests texture_dictionary_tests atlas_tests rasteriser_tests reskin_tests)

set(native_tool_files ${SPEEDOMETER_ATLAS_TOOL} ${RENDER_FRAME_TOOL})
# The build draws the atlas, so drawing is not optional here.
set(native_tool_arguments -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=${BUILD_TESTING} -DATLAS_DRAWING=ON)
if(BUILD_TESTING)
    # The Linux and the Windows build of the reskin tool on the same files, the Windows one
    # under Wine (scripts/wine-env.sh).
    find_program(WINE_PROGRAM wine REQUIRED)
    list(APPEND native_tool_tests windows_tool_tests)
    list(APPEND native_tool_arguments "-DWINDOWS_RESKIN_TOOL=${CMAKE_BINARY_DIR}/bin/speedometer-atlas.exe"
        "-DWINE_RUNNER=${PROJECT_SOURCE_DIR}/scripts/wine-env.sh ${CMAKE_BINARY_DIR} ${WINE_PROGRAM}"
        "-DWINE_PROGRAM=${WINE_PROGRAM}" "-DWINE_PREFIX=${CMAKE_BINARY_DIR}/wineprefix")
    list(TRANSFORM native_tool_tests PREPEND ${NATIVE_TOOLS_DIR}/bin/ OUTPUT_VARIABLE native_test_files)
    list(APPEND native_tool_files ${native_test_files})
endif()

ExternalProject_Add(native_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
    BINARY_DIR ${NATIVE_TOOLS_DIR}
    CMAKE_ARGS ${native_tool_arguments}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${native_tool_files})

# Redraws the committed atlas: cmake --build <build> --target atlas
add_custom_target(atlas
    COMMAND ${SPEEDOMETER_ATLAS_TOOL} draw ${SPEEDOMETER_ATLAS_PNG}
    COMMENT "Drawing speedometer/atlas.png"
    VERBATIM)
add_dependencies(atlas native_tools)

# Each native test runs through the tools' own ctest, which brings its fixtures along.
if(BUILD_TESTING)
    # side_by_side is no program of its own: two runs of each of the reskin tests at once.
    foreach(test IN LISTS native_tool_tests ITEMS side_by_side)
        add_test(NAME tools_${test}
            COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${NATIVE_TOOLS_DIR} -R "^${test}$" --output-on-failure)
    endforeach()
    set_tests_properties(tools_windows_tool_tests tools_side_by_side PROPERTIES FIXTURES_REQUIRED wine)
endif()
