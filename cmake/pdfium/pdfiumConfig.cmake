# The static PDFium built by cmake/pdfium/CMakeLists.txt, as pdfium::pdfium.
include(CMakeFindDependencyMacro)
find_dependency(ZLIB)
find_dependency(JPEG)
include(${CMAKE_CURRENT_LIST_DIR}/pdfiumTargets.cmake)
