# The icon tree is compiled by rcc into a binary resource blob and embedded as a byte table.
# Nothing registers it on load: start-up calls qInitResources() explicitly, so before that
# every resource path gives an empty picture.
set(RES_DIR ${CMAKE_SOURCE_DIR}/src/res_images)
file(GLOB RES_FILES CONFIGURE_DEPENDS ${RES_DIR}/*.svg ${RES_DIR}/*.gif ${RES_DIR}/light/*.svg ${RES_DIR}/dark/*.svg)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
set(RES_RCC ${CMAKE_BINARY_DIR}/generated/res_images.rcc)
set(RES_IMAGES_SOURCE ${CMAKE_BINARY_DIR}/generated/res_images_data.cpp)
add_custom_command(
  OUTPUT ${RES_RCC}
  COMMAND Qt6::rcc --binary --no-compress --format-version 3 -o ${RES_RCC} ${RES_DIR}/res_images.qrc
  DEPENDS ${RES_DIR}/res_images.qrc ${RES_FILES}
  COMMENT "Compiling the icon tree")
add_custom_command(
  OUTPUT ${RES_IMAGES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DIN=${RES_RCC} -DOUT=${RES_IMAGES_SOURCE} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${RES_RCC} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding the icon tree")
