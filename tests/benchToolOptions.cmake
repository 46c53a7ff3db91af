# pictexa-bench --option KEY=VALUE tool:CLASS: the options reach the page's widgets and the tool
# takes them at Start as from a user, for every tool of the image edition; a key the tool does not
# take, a value its widget does not take, or a start the tool refuses ends the run with status 2
# and one line saying why. Pictures made by ImageMagick, outputs read back by it.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
execute_process(COMMAND "${MAGICK}" -size 40x30 xc:red "${WORK}/a.png" RESULT_VARIABLE made)
execute_process(COMMAND "${MAGICK}" -size 40x30 xc:blue "${WORK}/b.png")
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make the test pictures")
endif()
# The edition's folders in a home of the test's own.
set(ENVIRONMENT HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home/data XDG_CONFIG_HOME=${WORK}/home/config)

# Runs the bench; fails unless it ends with the status and its output matches the pattern.
function(bench status pattern)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} "${BENCH}" ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${ARGN}\nstatus ${result}, expected ${status} and /${pattern}/\n${out}\n${err}")
  endif()
endfunction()

# The picture's format and size (of every frame), "%m %wx%h|" by default.
function(expect_picture path expected)
  set(format "%m %wx%h|")
  if(ARGC GREATER 2)
    set(format "${ARGV2}")
  endif()
  execute_process(COMMAND "${MAGICK}" "${path}" -format "${format}" info: OUTPUT_VARIABLE seen)
  if(NOT seen STREQUAL expected)
    message(FATAL_ERROR "${path}: '${seen}', expected '${expected}'")
  endif()
endfunction()

# Resize: each side as given; a side not given keeps the first picture's.
bench(0 "files: 1 ok, 0 failed" --option width=12 --option height=9 tool:ImageResize "${WORK}/resize" "${WORK}/a.png")
expect_picture("${WORK}/resize/a.png" "PNG 12x9|")
bench(0 "files: 1 ok, 0 failed" --option width=10000 tool:ImageResize "${WORK}/wide" "${WORK}/a.png")
expect_picture("${WORK}/wide/a.png" "PNG 10000x30|")
bench(2 "tool:ImageResize refused the start: The width must be a whole number of at least 1 pixel" --option width=0
      tool:ImageResize "${WORK}/refused" "${WORK}/a.png")
bench(2 "tool:ImageResize: width=100000 is not taken" --option width=100000 tool:ImageResize "${WORK}/refused" "${WORK}/a.png")
bench(2 "tool:ImageResize takes no option \"quality\": it takes width, height" --option quality=50
      tool:ImageResize "${WORK}/refused" "${WORK}/a.png")
if(EXISTS "${WORK}/refused/a.png")
  message(FATAL_ERROR "a refused run wrote a picture")
endif()

# Convert and Compress.
bench(0 "files: 1 ok, 0 failed" --option outExt=webp tool:ImageConv "${WORK}/conv" "${WORK}/a.png")
expect_picture("${WORK}/conv/a.webp" "WEBP 40x30|")
bench(2 "outExt=bmp is not taken: the page offers jpg, jpeg, png, webp, heic" --option outExt=bmp
      tool:ImageConv "${WORK}/refused" "${WORK}/a.png")
bench(0 "files: 1 ok, 0 failed" --option quality=50 tool:ImageCompression "${WORK}/compress" "${WORK}/a.png")
bench(2 "quality=30 is not taken: the page offers 75 \\(General\\) and 50 \\(Low\\)" --option quality=30
      tool:ImageCompression "${WORK}/refused" "${WORK}/a.png")

# Icon: every standard size up to the one chosen.
bench(0 "files: 1 ok, 0 failed" --option size=32 --option dpi=72 --option outExt=ico tool:ImageToIcon "${WORK}/icon"
      "${WORK}/a.png")
expect_picture("${WORK}/icon/a.ico" "16x16|32x32|" "%wx%h|")
bench(0 "files: 1 ok, 0 failed" --option size=16x16 --option outExt=.icns tool:ImageToIcon "${WORK}/icns" "${WORK}/a.png")
if(NOT EXISTS "${WORK}/icns/a.icns")
  message(FATAL_ERROR "no icns icon")
endif()

# Animation: the frames at the size (a GIF frame may cover only what changed: its canvas is the
# size), the delay in milliseconds (GIF keeps hundredths), the loops.
bench(0 "files: 2 ok, 0 failed" --option width=20 --option height=10 --option delay=200 --option loop=3
      --option outExt=gif tool:ImageToAnimation "${WORK}/animation" "${WORK}/a.png" "${WORK}/b.png")
expect_picture("${WORK}/animation/animation.gif" "20 20x10|20 20x10|" "%T %Wx%H|")
execute_process(COMMAND "${MAGICK}" "${WORK}/animation/animation.gif" -verbose info: OUTPUT_VARIABLE described)
if(NOT described MATCHES "Iterations: 3")
  message(FATAL_ERROR "the animation does not play three times:\n${described}")
endif()
bench(2 "tool:ImageToAnimation refused the start: The delay must be a whole number of milliseconds" --option delay=soon
      tool:ImageToAnimation "${WORK}/refused" "${WORK}/a.png")

# Image to PDF takes no option; its PDF is the input of PDF to image.
bench(2 "tool:ImageToPDF takes no option \"outExt\": it takes none" --option outExt=pdf tool:ImageToPDF
      "${WORK}/refused" "${WORK}/a.png")
bench(0 "files: 2 ok, 0 failed" tool:ImageToPDF "${WORK}/pdf" "${WORK}/a.png" "${WORK}/b.png")
bench(0 "files: 1 ok, 0 failed" --option first=2 --option last=2 --option resolution=144 --option outExt=png
      tool:PDFToImage "${WORK}/pages" "${WORK}/pdf/Images-to-pdf.pdf")
file(GLOB pages RELATIVE "${WORK}/pages/Images-to-pdf" "${WORK}/pages/Images-to-pdf/*")
if(NOT pages STREQUAL "out-2.png")
  message(FATAL_ERROR "pages exported: '${pages}', expected out-2.png")
endif()
expect_picture("${WORK}/pages/Images-to-pdf/out-2.png" "PNG 80x60|")
bench(2 "tool:PDFToImage refused the start: \"Images-to-pdf.pdf\": the first page \\(2\\) comes after the last page \\(1\\)" --option first=2
      --option last=1 tool:PDFToImage "${WORK}/refused" "${WORK}/pdf/Images-to-pdf.pdf")
bench(2 "tool:PDFToImage refused the start: \"Images-to-pdf.pdf\" ends at page 2: the last page must be at most 2"
      --option first=1 --option last=3 tool:PDFToImage "${WORK}/refused" "${WORK}/pdf/Images-to-pdf.pdf")
if(EXISTS "${WORK}/refused/Images-to-pdf")
  message(FATAL_ERROR "a refused run exported pages")
endif()
