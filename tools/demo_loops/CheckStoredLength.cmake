# cmake -DFFPROBE=<ffprobe> -DWAV=<n.wav> -DM4A=<n.m4a> -P CheckStoredLength.cmake
# The build's check that an encoded loop stores exactly the frames the synthesiser wrote: the
# stream's stored length (duration_ts, in frames at the loop's rate) against the WAV stage's data
# (a 44-byte header, then 8 bytes a frame: two 32-bit floats). On a mismatch the .m4a is removed,
# so that the next build makes it again, and the build fails.
file(SIZE "${WAV}" wav_bytes)
math(EXPR frames "(${wav_bytes} - 44) / 8")
execute_process(
  COMMAND "${FFPROBE}" -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 "${M4A}"
  OUTPUT_VARIABLE stored
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT stored STREQUAL frames)
  file(REMOVE "${M4A}")
  message(FATAL_ERROR "${M4A} stores '${stored}' frames; the synthesiser wrote ${frames}")
endif()
