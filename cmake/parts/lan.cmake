# The LAN server: the folder fixed at build time that holds web/static and locales when the
# resource folder lacks them.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/web/lan_server.cpp PROPERTIES
  COMPILE_DEFINITIONS "MIRELVA_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")

# The LAN server alone with a throw-away database, for bench/lan/wrk.sh; the bounded load test
# of bench/lan/load.sh (30 s: not part of the ctest run).
if(MIRELVA_BUILD_BENCH AND MIRELVA_BUILD_TESTS)
  # Both take their folders from the test support's platform.
  add_executable(mirelva_lan_serve ${CMAKE_SOURCE_DIR}/bench/lan/lan_serve.cpp)
  add_executable(mirelva_lan_load ${CMAKE_SOURCE_DIR}/bench/lan/load_test.cpp ${CMAKE_SOURCE_DIR}/tests/lan/https_client.cpp)
  target_include_directories(mirelva_lan_load PRIVATE ${CMAKE_SOURCE_DIR}/tests/lan)
  # The mixed load of many tablets (bench/lan/mix.sh).
  add_executable(mirelva_lan_mix ${CMAKE_SOURCE_DIR}/bench/lan/mix.cpp ${CMAKE_SOURCE_DIR}/tests/lan/https_client.cpp)
  target_include_directories(mirelva_lan_mix PRIVATE ${CMAKE_SOURCE_DIR}/tests/lan)
  target_link_libraries(mirelva_lan_mix PRIVATE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  # mirelva_bench_support (the test support built as the application is) is declared with the
  # tests, after this file; the name resolves at generation.
  target_link_libraries(mirelva_lan_serve PRIVATE mirelva_bench_support)
  target_link_libraries(mirelva_lan_load PRIVATE mirelva_bench_support)
endif()
