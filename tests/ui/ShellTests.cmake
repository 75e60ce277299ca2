# Tests of the panel's shell: the sign-in bridge and gates in the real web engine, and the rail,
# account menu, alert layer and banner offscreen.
lumvar_add_test(ui/AuthBridgeTest LINK lumvar_ui WEB_ENGINE TIMEOUT 180)
lumvar_add_test(ui/SignInGatesTest LINK lumvar_ui WEB_ENGINE TIMEOUT 180)
lumvar_add_test(ui/ShellWidgetsTest LINK lumvar_ui)
