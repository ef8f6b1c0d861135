# Records the speedometer's preview frames in the simulated host and draws them into PNGs.
#
#   cmake -DWINE_ENV=<scripts/wine-env.sh> -DBUILD_FOLDER=<build> -DWINE=<wine> -DSIM_HOST=<sim_host.exe>
#         -DRECORDER=<speedometer_previews.dll> -DRENDER_FRAME=<render_frame> -DATLAS=<atlas.png>
#         -DFRAMES=<folder> -DPICTURES=<folder> [-DCOMMITTED=<folder>]
#         [-DTOOL_FRAMES=<folder>] -P make_previews.cmake
#
# The recorder runs in the tests' Wine environment (scripts/wine-env.sh). With COMMITTED,
# it fails unless every picture drawn equals the one of the same name in that folder.
# TOOL_FRAMES is the folder of the frames the tools draw themselves (speedometer_atlas
# preview): they are copied there and any other frame there is removed, or, with
# COMMITTED, they must equal the ones there and no other frame may be there.

cmake_minimum_required(VERSION 3.25)

# The states speedometer_atlas preview can show, each a frame in reskin/frames on a
# 1920 x 1080 screen: every speed in every gear, neutral among them. The speeds step by 0.1
# through readouts 000 to 210; 0.95 (readout 166) is the one that shows a large 6.
set(tool_speeds 0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 0.95 1 1.1 1.2)
set(tool_gears 0 1 2 3 4 5 6)

# Scenes: frame name, screen width and height, the vehicle's speed, its gear.
set(scenes)
set(tool_frames)
foreach(gear IN LISTS tool_gears)
    foreach(speed IN LISTS tool_speeds)
        list(APPEND scenes "speed-${speed}-gear-${gear} 1920 1080 ${speed} ${gear}")
        list(APPEND tool_frames speed-${speed}-gear-${gear})
    endforeach()
endforeach()
list(APPEND scenes "speed-0.5-gear-3-720 1280 720 0.5 3")

# Pictures: file name, frame, and the screen rectangle kept (left top width height), or
# nothing for the whole screen. The close-ups keep the lower-right corner of a 1920 x 1080
# screen: the dial with 30 pixels of margin, and the screen's right and bottom edges.
set(dial_corner "1536 720 384 360")
set(pictures
    "dial-speed-0-gear-0 speed-0-gear-0 ${dial_corner}"
    "dial-speed-0.5-gear-0 speed-0.5-gear-0 ${dial_corner}"
    "dial-speed-1.2-gear-0 speed-1.2-gear-0 ${dial_corner}"
    "dial-speed-0-gear-3 speed-0-gear-3 ${dial_corner}"
    "dial-speed-0.5-gear-3 speed-0.5-gear-3 ${dial_corner}"
    "dial-speed-1.2-gear-3 speed-1.2-gear-3 ${dial_corner}"
    "screen-1920x1080 speed-0.5-gear-3"
    "screen-1280x720 speed-0.5-gear-3-720")

# A neutral mid grey, so that both the dark dial and the white digits read.
set(background 808080)

foreach(variable WINE_ENV BUILD_FOLDER WINE SIM_HOST RECORDER RENDER_FRAME ATLAS FRAMES PICTURES)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "make_previews.cmake needs -D${variable}=...")
    endif()
endforeach()

file(MAKE_DIRECTORY ${FRAMES} ${PICTURES})
set(recorder_words)
foreach(scene IN LISTS scenes)
    separate_arguments(words UNIX_COMMAND "${scene}")
    list(APPEND recorder_words ${words})
endforeach()
execute_process(COMMAND ${WINE_ENV} ${BUILD_FOLDER} ${WINE} ${SIM_HOST} ${RECORDER} ${recorder_words}
    WORKING_DIRECTORY ${FRAMES}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "recording the frames failed: ${result}")
endif()

set(stale)
if(DEFINED TOOL_FRAMES)
    foreach(frame IN LISTS tool_frames)
        if(DEFINED COMMITTED)
            execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRAMES}/${frame}.frame
                    ${TOOL_FRAMES}/${frame}.frame
                RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                list(APPEND stale ${TOOL_FRAMES}/${frame}.frame)
            endif()
        else()
            file(COPY_FILE ${FRAMES}/${frame}.frame ${TOOL_FRAMES}/${frame}.frame)
        endif()
    endforeach()
    # A frame left over from an earlier set would be offered by the preview but never
    # recorded again.
    file(GLOB kept RELATIVE ${TOOL_FRAMES} ${TOOL_FRAMES}/*.frame)
    foreach(file IN LISTS kept)
        string(REGEX REPLACE "[.]frame$" "" frame ${file})
        if(NOT frame IN_LIST tool_frames)
            if(DEFINED COMMITTED)
                list(APPEND stale "${TOOL_FRAMES}/${file} (no longer recorded)")
            else()
                file(REMOVE ${TOOL_FRAMES}/${file})
            endif()
        endif()
    endforeach()
endif()

foreach(picture IN LISTS pictures)
    separate_arguments(words UNIX_COMMAND "${picture}")
    list(POP_FRONT words name frame)
    set(crop)
    if(words)
        set(crop --crop ${words})
    endif()
    execute_process(COMMAND ${RENDER_FRAME} ${FRAMES}/${frame}.frame ${ATLAS} ${PICTURES}/${name}.png
            --background ${background} ${crop}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "drawing ${name}.png failed: ${result}")
    endif()
    if(DEFINED COMMITTED)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PICTURES}/${name}.png ${COMMITTED}/${name}.png
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            list(APPEND stale ${name}.png)
        endif()
    endif()
endforeach()

if(stale)
    list(JOIN stale ", " stale)
    message(FATAL_ERROR "These differ from the frames recorded and drawn now: ${stale} "
        "(pictures in ${COMMITTED}); cmake --build build/test --target previews redraws them")
endif()
