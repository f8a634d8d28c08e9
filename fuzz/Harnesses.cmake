# The harness functions (fuzz/harnesses/*.cpp), shared by the libFuzzer executables and by the
# ordinary test that replays every seed and crash reproducer under fuzz/corpus.
file(GLOB zp_fuzz_harness_sources CONFIGURE_DEPENDS
  "${ZorvoPlexa_SOURCE_DIR}/fuzz/harnesses/*.cpp" "${ZorvoPlexa_SOURCE_DIR}/fuzz/harnesses/*.h")
add_library(zpfuzzharness STATIC ${zp_fuzz_harness_sources})
target_include_directories(zpfuzzharness PUBLIC "${ZorvoPlexa_SOURCE_DIR}/fuzz")
# Pictures and the viewer's composition live in the interface library.
target_link_libraries(zpfuzzharness PUBLIC zpcore zpui)
