/*
 * Asks the X server only when given an existing X11 window.
 */
#include "gtk/activation_time.h"

#include <gdk/gdkx.h>

namespace framework::gtk {

guint32 activation_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace framework::gtk
