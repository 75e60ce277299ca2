# Tests of the panel's root: the principal view controller, the root's screens, and the whole
# panel end to end against the stand-in service in the real web engine.
set(web_media_sanitizer_options ${CMAKE_CURRENT_SOURCE_DIR}/WebMediaSanitizerOptions.cpp)
lumvar_add_test(ui/ViewControllerTest LINK "$<LINK_LIBRARY:WHOLE_ARCHIVE,lumvar_ui>" WEB_ENGINE)
lumvar_add_test(ui/ExtensionMainViewTest LINK lumvar_ui TIMEOUT 240 LABELS web
                SOURCES ${web_media_sanitizer_options} RootHarness.h)
lumvar_add_test(ui/PanelEndToEndTest LINK lumvar_ui TIMEOUT 300 LABELS web media
                SOURCES ${web_media_sanitizer_options} RootHarness.h)
