# Build settings compiled into one generated header. The defaults point at the local stand-in
# service; a release build sets the real addresses and the analytics token on the command line.
set(LUMVAR_SERVICE_BASE_URL "http://127.0.0.1:8787" CACHE STRING "Service base address")
set(LUMVAR_APPCAST_URL "http://127.0.0.1:8787/releases/appcast.xml" CACHE STRING "Update feed address")
set(LUMVAR_PROMPT_GUIDE_URL "http://127.0.0.1:8787/guide/prompts" CACHE STRING "Prompt-writing guide")
set(LUMVAR_PROMPT_EXAMPLES_URL "http://127.0.0.1:8787/guide/examples" CACHE STRING "Prompt examples site")
set(LUMVAR_ANALYTICS_TOKEN "" CACHE STRING "Analytics project token; empty sends nothing")
set(LUMVAR_ANALYTICS_INGEST_URL "http://127.0.0.1:8787/analytics/ingest" CACHE STRING "Analytics ingest address")
set(LUMVAR_BUILD_NUMBER "1" CACHE STRING "Build number (decimal)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/LumvarBuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/LumvarBuildSettings.h @ONLY)
add_library(lumvar_build_settings INTERFACE)
target_include_directories(lumvar_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
