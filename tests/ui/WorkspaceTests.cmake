# Tests of the three workspaces, one line each. They play movies, hence the media options.
lumvar_add_test(ui/GenerativeExtendViewTest LINK lumvar_ui LABELS media TIMEOUT 300
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MediaSanitizerOptions.cpp)
lumvar_add_test(ui/VideoGenerationViewTest LINK lumvar_ui LABELS media TIMEOUT 300
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MediaSanitizerOptions.cpp)
lumvar_add_test(ui/HistoryPanelTest LINK lumvar_ui LABELS media TIMEOUT 300
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MediaSanitizerOptions.cpp)
