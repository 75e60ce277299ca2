#pragma once

namespace lumvar {

/// How the embedded web pages are drawn; call before the application object is made.
///
/// The web view draws through a Qt Quick widget. On Qt Quick's default scene graph that widget
/// renders into a texture, and once such a widget has been in a window Qt composes the whole
/// window through OpenGL for the rest of its life: every preview frame then recomposes the
/// panel, in software on every core where there is no GPU (a virtual machine, a remote desktop).
/// Qt Quick's software scene graph draws the page into the window's own backing store instead,
/// so the window costs the same after the sign-in page as before it.
void chooseWebRendering();

} // namespace lumvar
