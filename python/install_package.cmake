# Installs the Python package, run by `cmake --install` (python/CMakeLists.txt
# sets the KIV_ variables): the package and its metadata go where the
# interpreter that will import it looks inside the install prefix, with
# _location.py pointing from the package to the installed library.

set(kiv_prefix "${CMAKE_INSTALL_PREFIX}")
# A prefix with an interpreter of its own (a virtual environment) is
# installed for that interpreter.
set(kiv_python "${KIV_PYTHON}")
if(EXISTS "${kiv_prefix}/bin/python3")
  set(kiv_python "${kiv_prefix}/bin/python3")
endif()
set(kiv_site "")
if(KIV_PYTHON_ASK)
  execute_process(COMMAND "${kiv_python}" "${KIV_SITE_DIR_SCRIPT}" "${kiv_prefix}"
    OUTPUT_VARIABLE kiv_site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE kiv_status ERROR_QUIET)
  if(NOT kiv_status EQUAL 0)
    set(kiv_site "")
  endif()
endif()
if(kiv_site STREQUAL "")
  set(kiv_site "${KIV_INSTALL_PYTHONDIR}")
  message(STATUS "kiv: no Python interpreter looks inside ${kiv_prefix}: the package goes to "
                 "${kiv_prefix}/${kiv_site} (give that folder in PYTHONPATH)")
else()
  message(STATUS "kiv: the Python package goes to ${kiv_prefix}/${kiv_site}, where ${kiv_python} looks")
endif()

set(kiv_package "${kiv_prefix}/${kiv_site}/kiv")
set(kiv_dist_info "${kiv_prefix}/${kiv_site}/${KIV_DIST_INFO}")
file(INSTALL ${KIV_PYTHON_FILES} DESTINATION "${kiv_package}")

file(RELATIVE_PATH kiv_to_library "${kiv_package}" "${kiv_prefix}/${KIV_LIBRARY_PATH}")
set(kiv_location "\"\"\"Where the kiv library lies, relative to this package (written by the install).\"\"\"\n\n")
string(APPEND kiv_location "LIBRARY = \"${kiv_to_library}\"\n")
file(WRITE "$ENV{DESTDIR}${kiv_package}/_location.py" "${kiv_location}")
message(STATUS "Installing: $ENV{DESTDIR}${kiv_package}/_location.py")

file(INSTALL "${KIV_METADATA}" DESTINATION "${kiv_dist_info}")
file(WRITE "$ENV{DESTDIR}${kiv_dist_info}/INSTALLER" "cmake\n")
# RECORD lists the files of the install, so that pip can remove it.
set(kiv_record "")
foreach(kiv_file ${KIV_PYTHON_FILES} _location.py)
  get_filename_component(kiv_name "${kiv_file}" NAME)
  string(APPEND kiv_record "kiv/${kiv_name},,\n")
endforeach()
foreach(kiv_name METADATA INSTALLER RECORD)
  string(APPEND kiv_record "${KIV_DIST_INFO}/${kiv_name},,\n")
endforeach()
file(WRITE "$ENV{DESTDIR}${kiv_dist_info}/RECORD" "${kiv_record}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${kiv_package}/_location.py" "${kiv_dist_info}/INSTALLER"
  "${kiv_dist_info}/RECORD")
