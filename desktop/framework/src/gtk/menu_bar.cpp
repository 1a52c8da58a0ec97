/*
 * Turns the framework's menu into GTK widgets in two steps. Planning converts labels and parses
 * accelerators without touching a widget, so a bad accelerator leaves nothing half built, and one
 * plan can serve several bars. Building then walks the plan and ties each item to a stored choice,
 * which the shared activate handler uses to find its bar and call the matching action. Those
 * choices must live as long as the widgets that point at them.
 */
#include "gtk/menu_bar.h"

#include <utility>

namespace framework::gtk {
namespace {

// How a predefined item is drawn. A key of 0 means no shortcut, and add_entry then neither binds
// nor shows one.
struct PredefinedLook {
  const char* label;
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  bool bound = false;  // the shortcut is ours; otherwise only shown, the view acts on it
  bool sensitive = true;
};

PredefinedLook look_of(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::About:
      return {"_About"};
    case PredefinedItem::Services:
      return {"Services", 0, {}, false, false};
    case PredefinedItem::Hide:
      return {"_Hide"};
    case PredefinedItem::HideOthers:
      return {"Hide Others", 0, {}, false, false};
    case PredefinedItem::ShowAll:
      return {"Show All", 0, {}, false, false};
    case PredefinedItem::Quit:
      return {"_Quit", GDK_KEY_q, GDK_CONTROL_MASK, true};
    case PredefinedItem::Cut:
      return {"Cu_t", GDK_KEY_x, GDK_CONTROL_MASK};
    case PredefinedItem::Copy:
      return {"_Copy", GDK_KEY_c, GDK_CONTROL_MASK};
    case PredefinedItem::Paste:
      return {"_Paste", GDK_KEY_v, GDK_CONTROL_MASK};
    case PredefinedItem::SelectAll:
      return {"Select _All", GDK_KEY_a, GDK_CONTROL_MASK};
    case PredefinedItem::Minimize:
      return {"_Minimize", GDK_KEY_m, GDK_CONTROL_MASK, true};
  }
  // Reached only by a value outside the cases above.
  return {"?"};
}

// Draws the shortcut beside the label without registering it in the accelerator group, so the key
// press still reaches the view. A child of another kind is left alone.
void show_accelerator(GtkWidget* item, guint key, GdkModifierType modifiers) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

}  // namespace

// Underscores are doubled because GTK reads a single one as an access key: "a_b" gives "a__b". In
// "A && B" the second "&" is skipped, giving "A & B". An "&" at the very end has nothing to mark
// and stays as it is.
std::string gtk_mnemonic(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      result += "__";
    } else if (c == '&' && i + 1 < text.size()) {
      result += text[i + 1] == '&' ? '&' : '_';
      if (text[i + 1] == '&') ++i;
    } else {
      result += c;
    }
  }
  return result;
}

std::expected<MenuPlan, std::string> plan_menu(const Menu& menu) {
  MenuPlan plan;
  for (const Submenu& submenu : menu.submenus) {
    PlannedSubmenu planned{gtk_mnemonic(submenu.title), {}};
    for (const MenuEntry& entry : submenu.entries) {
      if (const auto* item = std::get_if<MenuItem>(&entry)) {
        PlannedItem planned_item{item->id, gtk_mnemonic(item->text), item->enabled, std::nullopt};
        if (item->accelerator) {
          auto accelerator = gdk_accelerator(*item->accelerator);
          // The first bad accelerator drops the whole plan; the item's id goes into the message so
          // that the faulty entry can be found.
          if (!accelerator) return std::unexpected(accelerator.error() + " (menu item `" + item->id + "`)");
          planned_item.accelerator = *accelerator;
        }
        planned.entries.emplace_back(std::move(planned_item));
      } else if (const auto* predefined = std::get_if<PredefinedItem>(&entry)) {
        planned.entries.emplace_back(*predefined);
      } else {
        planned.entries.emplace_back(Separator{});
      }
    }
    plan.push_back(std::move(planned));
  }
  return plan;
}

// The new bar has a floating reference. Sinking it makes the handle an owner, so the widget
// outlives its removal from a window's box until the destructor runs.
MenuBar::MenuBar(const MenuPlan& plan, MenuActions actions, const CallbackGuard& guard)
    : actions_(std::move(actions)),
      guard_(guard),
      accel_group_(adopt(gtk_accel_group_new())),
      bar_(GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())))) {
  for (const PlannedSubmenu& submenu : plan) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(submenu.label.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group_.get());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar_.get()), top);
    for (const PlannedEntry& entry : submenu.entries) add_entry(menu, entry);
  }
  gtk_widget_show_all(bar_.get());
}

MenuBar::~MenuBar() {
  // Takes the items out of any window still showing them before their
  // choices go away.
  gtk_widget_destroy(bar_.get());
}

void MenuBar::add_entry(GtkWidget* menu, const PlannedEntry& entry) {
  if (const auto* item = std::get_if<PlannedItem>(&entry)) {
    GtkWidget* widget = add_item(menu, item->label, Choice{this, item->id});
    gtk_widget_set_sensitive(widget, item->enabled);
    if (item->accelerator)
      gtk_widget_add_accelerator(widget, "activate", accel_group_.get(), item->accelerator->key,
                                 item->accelerator->modifiers, GTK_ACCEL_VISIBLE);
    return;
  }
  if (const auto* predefined = std::get_if<PredefinedItem>(&entry)) {
    PredefinedLook look = look_of(*predefined);
    GtkWidget* widget = add_item(menu, look.label, Choice{this, *predefined});
    gtk_widget_set_sensitive(widget, look.sensitive);
    // A bound shortcut activates the item itself. Binding the editing keys too would take them
    // from the page, so Ctrl+C, for example, is drawn but not registered.
    if (look.bound)
      gtk_widget_add_accelerator(widget, "activate", accel_group_.get(), look.key, look.modifiers,
                                 GTK_ACCEL_VISIBLE);
    else if (look.key)
      show_accelerator(widget, look.key, look.modifiers);
    return;
  }
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
}

GtkWidget* MenuBar::add_item(GtkWidget* menu, const std::string& label, Choice choice) {
  GtkWidget* widget = gtk_menu_item_new_with_mnemonic(label.c_str());
  // GTK keeps the raw address of the choice as signal data. Each one has its own allocation
  // because the vector moves its elements as it grows, which would leave earlier addresses
  // dangling.
  auto& stored = choices_.emplace_back(std::make_unique<Choice>(std::move(choice)));
  g_signal_connect(widget, "activate", G_CALLBACK(&MenuBar::on_activate), stored.get());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  return widget;
}

void MenuBar::on_activate(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<Choice*>(data);
  MenuBar& bar = *choice->bar;
  // The action runs inside the guard because an exception must not unwind through GTK's C frames.
  bar.guard_.run([&] {
    if (const auto* id = std::get_if<std::string>(&choice->item))
      bar.actions_.item(*id);
    else
      bar.actions_.predefined(std::get<PredefinedItem>(choice->item));
  });
}

}  // namespace framework::gtk
