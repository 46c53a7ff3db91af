# pictexa-bench with a word that is not UTF-8 (the byte 0xFF in a folder's or a file's name): the
# run is refused with status 2 and a line naming the argument, and nothing is written, neither
# under the name given nor under one with the bad byte replaced. Every kind of run is asked.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
file(WRITE "${WORK}/plain.svg" "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect width=\"30\" height=\"20\" fill=\"red\"/></svg>")
set(ENVIRONMENT HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home/data XDG_CONFIG_HOME=${WORK}/home/config)
# CMake cannot hold the byte in an argument: a shell puts it where a word says BAD.
file(WRITE "${WORK}/run.sh" [=[
bad=$(printf '%s/out\377' "$WORK")
for word; do
  shift
  if [ "$word" = BAD ]; then set -- "$@" "$bad"; else set -- "$@" "$word"; fi
done
exec "$BENCH" "$@"
]=])

function(refused argument)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} WORK=${WORK} BENCH=${BENCH} sh "${WORK}/run.sh" ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(reason "pictexa-bench: argument ${argument} is not UTF-8, so it names no file: \"[^\"]*/out\\\\xFF\"")
  if(NOT result EQUAL 2 OR NOT err MATCHES "${reason}")
    message(FATAL_ERROR "${ARGN}\nstatus ${result}, expected 2 and /${reason}/\n${out}\n${err}")
  endif()
  file(GLOB written "${WORK}/out*" "${WORK}/home/*/*/out*")
  if(written)
    message(FATAL_ERROR "${ARGN}: a refused run wrote ${written}")
  endif()
endfunction()

refused(2 thumbnail BAD "${WORK}/plain.svg")
refused(4 --threads 1 thumbnail BAD "${WORK}/plain.svg")
refused(3 thumbnail "${WORK}/good" BAD)
refused(2 tool:ImageConv BAD "${WORK}/plain.svg")
refused(4 --option outExt=png tool:ImageConv BAD "${WORK}/plain.svg")
refused(2 close-while-adding BAD 0 "${WORK}/plain.svg")
if(EXISTS "${WORK}/good")
  message(FATAL_ERROR "a refused run made its output folder")
endif()

# A name that is UTF-8 beyond ASCII is a name like any other.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} "${BENCH}" thumbnail "${WORK}/Zoë" "${WORK}/plain.svg"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "files: 1 ok, 0 failed" OR NOT IS_DIRECTORY "${WORK}/Zoë")
  message(FATAL_ERROR "status ${result}\n${out}\n${err}")
endif()
