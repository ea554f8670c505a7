// The toolkit's side of the desktop shell, for the window wing's own sources: the GTK window
// (a parent for dialogs) and the web view backend the shell provided.
#pragma once

#include <gtk/gtk.h>

namespace engine {

class DesktopShell;
class GtkWebViewBackend;

GtkWindow* ShellWindow(DesktopShell& shell);
GtkWebViewBackend* ShellWebViews(DesktopShell& shell);

}  // namespace engine
