# The Windows form of the build: kiv.dll, whose exports are the KIV_ names
# that kiv.h marks dllexport (x64 has one calling convention, so they stay
# undecorated), its import library kiv.lib and a kiv.def listing them (for
# `lib /def:kiv.def` where another linker wants its own import library).
#
# Every program and the DLL link the compiler's runtime statically (libgcc,
# libstdc++ and winpthreads), so kiv.dll needs no DLL beyond those that come
# with Windows and oneTBB's, which ships beside it (below).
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

# GCC keeps the Windows x64 stack at 16-byte alignment, so a 256-bit
# vector it spills there may sit at an odd 16: the assembler turns aligned
# vector moves into unaligned ones, which cost the same on aligned data.
# Inside one source file the AVX2 kernels pass vectors between functions
# compiled for AVX2 alone; GCC's note that such returns differ from the
# plain x64 convention is about other files, so it is not an error here.
set(KIV_WINDOWS_CXX_FLAGS -Wa,-muse-unaligned-vector-move -Wno-psabi)
target_compile_options(kiv_objects PRIVATE ${KIV_WINDOWS_CXX_FLAGS})
add_compile_options(${KIV_WINDOWS_CXX_FLAGS})

# The DLL and the programs that load it share one folder, as they would
# when shipped.
set_target_properties(kiv PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# oneTBB is one DLL per process, so that every module of an application that
# runs on it shares one pool: its DLL (libtbb12.dll, which needs only system
# DLLs) ships beside kiv.dll. It is copied into the build's folder of
# programs when kiv.dll is linked, before any program that loads it, and
# installed with kiv.dll.
add_custom_command(TARGET kiv POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:TBB::tbb> $<TARGET_FILE_DIR:kiv>)
install(IMPORTED_RUNTIME_ARTIFACTS TBB::tbb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
