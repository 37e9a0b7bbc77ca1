# How the program's own targets are put together: the include root of each layer, the
# project's warnings, and the WMP helper placed beside the executables that decode pictures.

# The include root of each layer. Includes are spelled from src in both ("platform/zip/Zip.h",
# "slideshows/ViewTab.h"). Feature code has src itself as its root. The platform layer's root is
# a folder of our own holding a real folder named platform, and in it one link per entry of
# src/platform: a platform file naming a feature header ("shell/Vantrel1.h") does not compile,
# nor does one climbing out of the root ("platform/../shell/Vantrel1.h"), which lands in this
# folder, not in src. tests/architecture catches the spellings that climb further
# ("platform/zip/../../shell/..", "../../printing/..").
set(VANTREL_PLATFORM_ROOT ${PROJECT_BINARY_DIR}/include-roots/platform)
file(REMOVE_RECURSE ${VANTREL_PLATFORM_ROOT}) # removes the links, never what they point at
file(MAKE_DIRECTORY ${VANTREL_PLATFORM_ROOT}/platform)
file(GLOB _vantrel_platform_entries CONFIGURE_DEPENDS LIST_DIRECTORIES true
     RELATIVE ${PROJECT_SOURCE_DIR}/src/platform ${PROJECT_SOURCE_DIR}/src/platform/*)
foreach(entry IN LISTS _vantrel_platform_entries)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/platform/${entry} ${VANTREL_PLATFORM_ROOT}/platform/${entry} SYMBOLIC)
endforeach()

# vantrel_layer(TARGET platform|feature)
#   Gives TARGET the include root of its layer and the project's warnings.
function(vantrel_layer target layer)
  if(layer STREQUAL "platform")
    set(root ${VANTREL_PLATFORM_ROOT})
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
