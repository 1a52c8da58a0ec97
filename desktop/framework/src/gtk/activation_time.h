// The timestamp to activate a window with. On X11 it is the X server's
// current time, which makes the request as recent as any user action, so a
// window manager's focus-stealing prevention lets it through; elsewhere
// GDK_CURRENT_TIME. Kept apart because Xlib's headers define macros (Status,
// Bool) that clash with ordinary C++ names. Main thread only.
#pragma once

#include <gdk/gdk.h>

namespace framework::gtk {

guint32 activation_time(GdkWindow* window);

}  // namespace framework::gtk
