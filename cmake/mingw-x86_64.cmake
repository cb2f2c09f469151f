# x86-64 Windows programs: the second build, for 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUENLARK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
