# How the program's own targets are put together: the include root of each layer, the
# project's warnings, and the WMP helper placed beside the executables that decode pictures.

# vantrel_layer(TARGET platform|feature)
#   Gives TARGET the include root of its layer and the project's warnings. Includes are spelled
#   from src ("platform/zip/Zip.h", "slideshows/ViewTab.h") in both layers.
function(vantrel_layer target layer)
  if(layer STREQUAL "platform")
    set(root ${PROJECT_SOURCE_DIR}/src)
  elseif(layer STREQUAL "feature")
    set(root ${PROJECT_SOURCE_DIR}/src)
  else()
    message(FATAL_ERROR "vantrel_layer(${target}): no layer named '${layer}'")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  target_link_libraries(${target} PRIVATE vantrel_warnings)
endfunction()

# vantrel_platform_library(NAME SOURCES files... [PUBLIC libs...] [PRIVATE libs...])
#   A static library of the platform layer.
function(vantrel_platform_library name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "SOURCES;PUBLIC;PRIVATE")
  add_library(${name} STATIC ${L_SOURCES})
  vantrel_layer(${name} platform)
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()

# vantrel_wmp_helper_beside(TARGET)
#   Puts a copy of the WMP decoding helper beside TARGET's executable: pictures in WMP are
#   decoded by a helper found beside the program (tests and benchmarks live elsewhere).
function(vantrel_wmp_helper_beside target)
  add_dependencies(${target} vantrel-wmp-helper)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vantrel-wmp-helper> $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
