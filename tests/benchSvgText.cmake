# pictexa-bench over an SVG with text among other images: every file gets its own result line and
# the batch ends with its summary (under an application object without a GUI, Qt aborts the whole
# batch on the first text it lays out).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/label.svg" "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"40\"><text x=\"4\" y=\"28\" font-size=\"20\">Label</text></svg>")
file(WRITE "${WORK}/plain.svg" "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect width=\"30\" height=\"20\" fill=\"red\"/></svg>")
execute_process(COMMAND "${BENCH}" --threads 2 thumbnail "${WORK}/out" "${WORK}/label.svg" "${WORK}/plain.svg"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "files: 2 ok, 0 failed")
  message(FATAL_ERROR "status ${status}\n${out}\n${err}")
endif()
