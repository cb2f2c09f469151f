# 32-bit x86 Windows programs: the product.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUENLARK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
