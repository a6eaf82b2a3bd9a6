# The LAN server: the folder fixed at build time that holds web/static and locales when the
# resource folder lacks them.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/web/lan_server.cpp PROPERTIES
  COMPILE_DEFINITIONS "MIRELVA_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
