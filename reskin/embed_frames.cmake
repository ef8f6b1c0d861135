# Writes the frame files of a folder into a C++ source, so that `preview` carries them:
#   cmake -DFRAMES=<folder> -DOUTPUT=<recorded_frames.cpp> -P embed_frames.cmake
# Each frame becomes a raw string literal; frame files are plain text (screen_frame.h).

cmake_minimum_required(VERSION 3.25)
foreach(variable FRAMES OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "embed_frames.cmake needs -D${variable}=...")
    endif()
endforeach()

file(GLOB frames RELATIVE ${FRAMES} ${FRAMES}/*.frame)
list(SORT frames)
set(source "// Generated from reskin/frames by reskin/embed_frames.cmake: do not edit.\n")
string(APPEND source "#include \"preview_frames.h\"\n\nnamespace reskin {\n\nconst RecordedFrame kRecordedFrames[] = {\n")
foreach(frame IN LISTS frames)
    file(READ ${FRAMES}/${frame} text)
    if(text MATCHES "\\)frame\"")
        message(FATAL_ERROR "${frame} holds the literal's end mark")
    endif()
    string(APPEND source "    {\"${frame}\", R\"frame(${text})frame\"},\n")
endforeach()
list(LENGTH frames count)
string(APPEND source "};\n\nconst std::size_t kRecordedFrameCount = ${count};\n\n}  // namespace reskin\n")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${source}" @ONLY)
