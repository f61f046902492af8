# The image reader's PNG and Deflate TIFF decode at 3840x2160, reported beside OpenCV's imdecode of
# the same bytes.
add_executable(bench_image_decode ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp)
vorantel_strict_warnings(bench_image_decode)
target_include_directories(bench_image_decode PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/src/image_header)
target_link_libraries(bench_image_decode PRIVATE
  vorantel_image_header opencv_core opencv_imgcodecs TIFF::TIFF ZLIB::ZLIB benchmark::benchmark benchmark::benchmark_main)
vorantel_bench_check(bench_image_decode "/64/")
