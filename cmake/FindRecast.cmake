# Debian's librecast-dev ships headers under recastnavigation/ and no CMake config.
find_path(RECAST_INCLUDE_DIR NAMES Recast.h PATH_SUFFIXES recastnavigation)
foreach(lib Recast Detour DetourCrowd DetourTileCache)
  find_library(RECAST_${lib}_LIBRARY NAMES ${lib})
  list(APPEND RECAST_LIBRARIES ${RECAST_${lib}_LIBRARY})
endforeach()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Recast DEFAULT_MSG RECAST_INCLUDE_DIR RECAST_Recast_LIBRARY
  RECAST_Detour_LIBRARY RECAST_DetourCrowd_LIBRARY RECAST_DetourTileCache_LIBRARY)
if(Recast_FOUND AND NOT TARGET Recast::Recast)
  add_library(Recast::Recast INTERFACE IMPORTED)
  set_target_properties(Recast::Recast PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${RECAST_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${RECAST_LIBRARIES}")
endif()
