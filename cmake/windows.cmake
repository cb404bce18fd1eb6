# The Windows form of the build: kiv.dll, whose exports are the KIV_ names
# that kiv.h marks dllexport (x64 has one calling convention, so they stay
# undecorated), its import library kiv.lib and a kiv.def listing them (for
# `lib /def:kiv.def` where another linker wants its own import library).
#
# Every program and the DLL link the compiler's runtime statically (libgcc,
# libstdc++, winpthreads and OpenMP's libgomp), so kiv.dll needs no DLL
# beyond those that come with Windows.
set_target_properties(kiv PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib")
target_link_options(kiv PRIVATE -static -Wl,--output-def,${CMAKE_CURRENT_BINARY_DIR}/kiv.def)
add_link_options(-static)
# The AVI writer's file service is the system's AVIFile library.
target_link_libraries(kiv_objects PUBLIC avifil32)
target_link_libraries(kiv PRIVATE avifil32)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kiv.def DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Cross-built programs run under Wine, headless, in a Wine prefix of this
# build tree (scripts/windows-run.sh): ctest and the test discovery use it.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KIV_WINE NAMES wine64 wine)
  if(KIV_WINE)
    # One program without arguments: the test discovery takes no list.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-run @ONLY CONTENT
      "#!/bin/sh\nexec '@PROJECT_SOURCE_DIR@/scripts/windows-run.sh' '@PROJECT_BINARY_DIR@' \"$@\"\n")
    file(CHMOD ${PROJECT_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
  endif()
endif()

# The DLL and the programs that load it share one folder, as they would
# when shipped.
set_target_properties(kiv PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
