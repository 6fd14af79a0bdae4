# The remote-request benchmark (with -DNUBA_BENCH=ON; never run by CI). Needs the cloud sandbox
# running, its address in NUBA_BENCH_SANDBOX.
find_package(benchmark REQUIRED)
pkg_check_modules(BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
add_executable(request_bench ${PROJECT_SOURCE_DIR}/bench/request_bench.cpp)
target_link_libraries(request_bench PRIVATE sync_engine benchmark::benchmark PkgConfig::BENCH_CURL)
