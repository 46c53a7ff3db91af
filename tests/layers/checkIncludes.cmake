# cmake -DSRC=<src folder> -P checkIncludes.cmake
# Fails when a unit includes a project header of a layer above its own; when a room of the back
# ends includes a room above it; when the image code includes the container writers (they build on
# it, never the other way round), or one container's writer includes another's or what chooses
# between them; or when a tool unit's header is included from below the catalogue: the tool units
# (every folder of src/widgets but those of the framework and what it stands on) build on the
# framework and the shared widgets, only the catalogue (toolSet) includes them, and no tool unit
# includes another.
# The rooms of src/modules, lowest first: ground/, the common helpers (functions), outputs/,
# codecs/, programs/, threads/, imaging/, checks/, and the operations at the top of src/modules,
# which may include them all. So the written files (outputs/) never start threads, whose unit
# removes what unfinished writes left; the decoders below the image code (codecs/: pngFile,
# jpegDecoder, tiffFile, heifFile, quantiser) stand below the programs and the threads too (a call
# of theirs that nothing stops is told to ground/unstoppable.h); and neither they, the unit they
# take their errors from (imageErrors), nor the answer of every operation (outcome) includes the
# image code.
set(globs_modules ${SRC}/modules/*.cpp ${SRC}/modules/*.h)
set(above_modules "products\\.h|profile\\.h|main\\.h|startup\\.h|widgets/|res_images/")
set(globs_products ${SRC}/products.* ${SRC}/profile.*)
set(above_products "main\\.h|startup\\.h|widgets/|res_images/")
set(globs_widgets ${SRC}/widgets/*.cpp ${SRC}/widgets/*.h ${SRC}/res_images/*.cpp ${SRC}/res_images/*.h)
set(above_widgets "main\\.h|startup\\.h")
set(globs_main ${SRC}/main.*)
set(above_main "startup\\.h")
set(layers modules products widgets main)

# The rooms of the back ends, lowest first; each is its files and the form its headers take in an
# include.
set(module_rooms ground functions outputs codecs programs threads imaging checks)
foreach(room ${module_rooms})
  set(globs_room_${room} ${SRC}/modules/${room}/*)
  set(header_room_${room} "modules/${room}/")
endforeach()
set(globs_room_functions ${SRC}/modules/functions.*)
set(header_room_functions "modules/functions\\.h")
file(GLOB operations ${SRC}/modules/*.h)
list(REMOVE_ITEM operations ${SRC}/modules/functions.h)
set(above "")
if(operations)
  list(TRANSFORM operations REPLACE ".*/([^/]+)\\.h$" "\\1")
  list(JOIN operations "|" operations)
  set(above "modules/(${operations})\\.h")
endif()
list(REVERSE module_rooms)
foreach(room ${module_rooms})
  if(above)
    set(above_room_${room} "${above}")
    list(APPEND layers room_${room})
    string(PREPEND above "${header_room_${room}}|")
  else()
    set(above "${header_room_${room}}")
  endif()
endforeach()

# The image code, and the container writers on top of it: one unit per container, none of which
# includes another (the frames they share as RGBA, rgbaFrames, aside) or what chooses between them
# (containers).
set(image_code vimage imageParts imageLibrary imageOpening inputChecks svgDrawing qtImages frames layouts resizing
  palettes saving encoding)
set(container_writers gifWriter apngFiles webpAnimation iconFiles)
set(globs_vimage "")
foreach(unit ${image_code})
  list(APPEND globs_vimage ${SRC}/modules/imaging/${unit}.*)
endforeach()
list(JOIN container_writers "|" writers)
set(above_vimage "modules/imaging/(containers|rgbaFrames|${writers})\\.h|modules/images\\.h")
list(APPEND layers vimage)
set(globs_rgbaFrames ${SRC}/modules/imaging/rgbaFrames.*)
set(above_rgbaFrames "modules/imaging/(containers|${writers})\\.h")
list(APPEND layers rgbaFrames)
foreach(writer ${container_writers})
  set(others ${container_writers})
  list(REMOVE_ITEM others ${writer})
  list(JOIN others "|" others)
  set(globs_writer_${writer} ${SRC}/modules/imaging/${writer}.*)
  set(above_writer_${writer} "modules/imaging/(containers|${others})\\.h")
  list(APPEND layers writer_${writer})
endforeach()

set(framework_folders tools views records)
file(GLOB children LIST_DIRECTORIES true ${SRC}/widgets/*)
set(units "")
foreach(child ${children})
  get_filename_component(name ${child} NAME)
  list(FIND framework_folders ${name} framework)
  if(IS_DIRECTORY ${child} AND framework EQUAL -1)
    list(APPEND units ${name})
  endif()
endforeach()
if(units)
  # Everything in the widgets layer but the tool units and the catalogue.
  file(GLOB_RECURSE below_catalogue ${SRC}/widgets/*.cpp ${SRC}/widgets/*.h ${SRC}/res_images/*.cpp ${SRC}/res_images/*.h)
  list(FILTER below_catalogue EXCLUDE REGEX "/widgets/toolSet\\.(cpp|h)$")
  foreach(unit ${units})
    list(FILTER below_catalogue EXCLUDE REGEX "/widgets/${unit}/")
    set(others ${units})
    list(REMOVE_ITEM others ${unit})
    list(JOIN others "|" others)
    set(globs_unit_${unit} ${SRC}/widgets/${unit}/*)
    if(others)
      set(above_unit_${unit} "widgets/(${others})/")
      list(APPEND layers unit_${unit})
    endif()
  endforeach()
  list(JOIN units "|" all_units)
  set(files_below_catalogue ${below_catalogue})
  set(above_below_catalogue "widgets/(${all_units})/")
  list(APPEND layers below_catalogue)
endif()

set(failures "")
foreach(layer ${layers})
  if(DEFINED files_${layer})
    set(files ${files_${layer}})
  else()
    file(GLOB_RECURSE files ${globs_${layer}})
  endif()
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(line MATCHES "\"(${above_${layer}})")
        file(RELATIVE_PATH shown ${SRC} ${file})
        string(FIND "${failures}" "  ${shown}: ${line}\n" told)
        if(told EQUAL -1)  # an include that two rules refuse is told once
          string(APPEND failures "  ${shown}: ${line}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes from a layer above:\n${failures}")
endif()
message(STATUS "every include stays within its layer or below")
