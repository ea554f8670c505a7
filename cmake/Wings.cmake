# The wings of the engine layer and the wings each uses: the one list that the native build
# (src/platform/CMakeLists.txt), the web build (cmake/WebBuild.cmake), the include check
# (scripts/check-layers.sh) and the layer diagram of docs/architecture.md
# (scripts/layer-diagram.py) all read. A wing links, and includes, only the wings it uses and,
# through them, theirs; a wing below comes before the wings that use it.
#
#   guide_declare_wing(NAME [USES WING...] [ASSEMBLY] [ONLY native|web])
#
# ASSEMBLY: the top assembly (guide_platform, Platform.cpp) links it. ONLY: built by that build
# alone. Keep each declaration on one line: the check and the diagram read these lines as text.
function(guide_declare_wing name)
  cmake_parse_arguments(W "ASSEMBLY" "ONLY" "USES" ${ARGN})
  get_property(declared GLOBAL PROPERTY GUIDE_WINGS)
  if(name IN_LIST declared)
    message(FATAL_ERROR "wing ${name} is declared twice in cmake/Wings.cmake")
  endif()
  foreach(wing IN LISTS W_USES)
    if(NOT wing IN_LIST declared)
      message(FATAL_ERROR "wing ${name} uses ${wing}, which is not declared before it in cmake/Wings.cmake")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY GUIDE_WINGS ${name})
  set_property(GLOBAL PROPERTY GUIDE_WING_USES_${name} "${W_USES}")
  set_property(GLOBAL PROPERTY GUIDE_WING_ONLY_${name} "${W_ONLY}")
  if(W_ASSEMBLY)
    set_property(GLOBAL APPEND PROPERTY GUIDE_ASSEMBLY_WINGS ${name})
  endif()
endfunction()

# The wings `name` uses, for the build `build` (native or web); an error for a wing the list
# does not declare or keeps to the other build.
function(guide_wing_uses name build out)
  get_property(declared GLOBAL PROPERTY GUIDE_WINGS)
  if(NOT name IN_LIST declared)
    message(FATAL_ERROR "wing ${name} is not declared in cmake/Wings.cmake")
  endif()
  get_property(only GLOBAL PROPERTY GUIDE_WING_ONLY_${name})
  if(only AND NOT only STREQUAL build)
    message(FATAL_ERROR "wing ${name} is declared for the ${only} build only (cmake/Wings.cmake)")
  endif()
  get_property(uses GLOBAL PROPERTY GUIDE_WING_USES_${name})
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# The wings the top assembly links: guide_platform's libraries, guide_<wing> each.
function(guide_assembly_libraries out)
  get_property(wings GLOBAL PROPERTY GUIDE_ASSEMBLY_WINGS)
  list(TRANSFORM wings PREPEND guide_)
  set(${out} ${wings} PARENT_SCOPE)
endfunction()

guide_declare_wing(base ASSEMBLY)
guide_declare_wing(scene USES base ASSEMBLY)
guide_declare_wing(physics USES scene ASSEMBLY)
guide_declare_wing(input USES physics ASSEMBLY)
guide_declare_wing(tween USES scene ASSEMBLY)
guide_declare_wing(ui USES input ASSEMBLY)
guide_declare_wing(audio USES scene ASSEMBLY)
guide_declare_wing(assets USES audio ASSEMBLY)
guide_declare_wing(net USES scene ASSEMBLY)
guide_declare_wing(ar USES scene ASSEMBLY)
guide_declare_wing(draw USES scene ASSEMBLY)
guide_declare_wing(device USES ui ASSEMBLY)
guide_declare_wing(window USES device audio ONLY native)
guide_declare_wing(vision USES ar)
guide_declare_wing(render USES device draw assets)
guide_declare_wing(record USES render audio)
guide_declare_wing(web USES base ONLY web)
