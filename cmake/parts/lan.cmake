# The LAN server alone with a throw-away database, for bench/lan/wrk.sh; the bounded load test
# of bench/lan/load.sh (30 s: not part of the ctest run); the mixed load of many tablets
# (bench/lan/mix.sh). Included by the benchmarks' section, with the tests built.
if(MIRELVA_BUILD_TESTS)
  # The server and the load test take their folders from the test support's platform (the test
  # support built as the application is).
  add_executable(mirelva_lan_serve ${CMAKE_SOURCE_DIR}/bench/lan/lan_serve.cpp)
  add_executable(mirelva_lan_load ${CMAKE_SOURCE_DIR}/bench/lan/load_test.cpp ${CMAKE_SOURCE_DIR}/tests/lan/https_client.cpp)
  target_include_directories(mirelva_lan_load PRIVATE ${CMAKE_SOURCE_DIR}/tests/lan)
  add_executable(mirelva_lan_mix ${CMAKE_SOURCE_DIR}/bench/lan/mix.cpp ${CMAKE_SOURCE_DIR}/tests/lan/https_client.cpp)
  target_include_directories(mirelva_lan_mix PRIVATE ${CMAKE_SOURCE_DIR}/tests/lan)
  target_link_libraries(mirelva_lan_mix PRIVATE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  # Readers of long lists and the server process's memory meanwhile (bench/lan/list_readers.sh).
  add_executable(mirelva_lan_list_readers ${CMAKE_SOURCE_DIR}/bench/lan/list_readers.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/lan/https_client.cpp)
  target_include_directories(mirelva_lan_list_readers PRIVATE ${CMAKE_SOURCE_DIR}/tests/lan)
  target_link_libraries(mirelva_lan_list_readers PRIVATE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  target_link_libraries(mirelva_lan_serve PRIVATE mirelva_bench_support)
  target_link_libraries(mirelva_lan_load PRIVATE mirelva_bench_support)
endif()
