find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Network Concurrent Svg Xml
  WebEngineCore WebEngineWidgets WebChannel Quick
  Multimedia MultimediaWidgets Sql Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)

if(LUMVAR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(LUMVAR_BUILD_TESTS OR LUMVAR_BUILD_BENCHMARKS)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(LUMVAR_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
