# Third-party packages, all from Debian.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenCL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
# The libraries OpenCV decodes PNG, JPEG and TIFF with: image headers are read through them.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
# liblzma: the most an LZMA-coded TIFF strip can take, from the coding's own library.
find_package(LibLZMA REQUIRED)
find_package(Armadillo REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
# libdeflate: the Adler-32 of inflated Deflate data, checked against the stream's own.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(EXPAT REQUIRED)

# cereal is header-only; Debian ships it without a usable package config on every release.
find_path(CEREAL_INCLUDE_DIR cereal/cereal.hpp REQUIRED)
add_library(vorantel_cereal INTERFACE)
target_include_directories(vorantel_cereal SYSTEM INTERFACE ${CEREAL_INCLUDE_DIR})

add_library(vorantel_armadillo INTERFACE)
target_include_directories(vorantel_armadillo SYSTEM INTERFACE ${ARMADILLO_INCLUDE_DIRS})
target_link_libraries(vorantel_armadillo INTERFACE ${ARMADILLO_LIBRARIES})

# CUDA toolkit: host code compiles with g++ against the runtime and driver; kernels go through nvcc.
set(VORANTEL_CUDA_ROOT "/usr/local/cuda" CACHE PATH "CUDA toolkit root")
option(VORANTEL_WITH_CUDA "Build the CUDA back end and deliverable" ON)
if(VORANTEL_WITH_CUDA AND NOT "cuda" IN_LIST VORANTEL_FLAVOURS)
  message(STATUS "The cuda flavour is not built: neither is the CUDA back end")
  set(VORANTEL_WITH_CUDA OFF)
endif()
if(VORANTEL_WITH_CUDA)
  set(CUDAToolkit_ROOT "${VORANTEL_CUDA_ROOT}")
  find_package(CUDAToolkit QUIET)
  if(NOT CUDAToolkit_FOUND)
    message(STATUS "CUDA toolkit not found: the CUDA back end is not built")
    set(VORANTEL_WITH_CUDA OFF)
  endif()
endif()
