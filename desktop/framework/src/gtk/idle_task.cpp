/*
 * Moves the task to the heap and hands it to GLib, whose destroy notify frees it whether or not it
 * ran.
 */
#include "gtk/idle_task.h"

#include <glib.h>

#include <utility>

namespace framework::gtk {

void add_idle_task(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace framework::gtk
