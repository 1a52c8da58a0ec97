// The gtk backend's pure parts: accelerators as GDK binds them, access-key
// texts and the menu plan.
#include <gtest/gtest.h>

#include <string>

#include "gtk/gdk_accelerator.h"
#include "gtk/menu_bar.h"

namespace framework::gtk {
namespace {

// Feeds literal texts and menus straight into the translation functions and compares what they
// return, so no test here opens a window. Accelerators and labels are checked on their own first;
// the menu plan tests then show both translations applied to a whole menu, including how a bad
// accelerator fails the plan.
struct AcceleratorCase {
  const char* text;
  guint key;
  GdkModifierType modifiers;
};

TEST(GtkAccelerator, BindsGdkKeysAndModifiers) {
  // Letter keys are expected as lower-case keyvals even when written `W`, with Shift kept as a
  // modifier: `commandorcontrol+shift+z` gives GDK_KEY_z plus two mask bits. In `Ctrl++` the last
  // plus is the key itself.
  const AcceleratorCase cases[] = {
      {"CmdOrCtrl+W", GDK_KEY_w, GDK_CONTROL_MASK},
      {"commandorcontrol+shift+z", GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Super+PageDown", GDK_KEY_Page_Down, GDK_SUPER_MASK},
      {"Ctrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
      {"F24", GDK_KEY_F24, GdkModifierType(0)},
      {"Shift+Escape", GDK_KEY_Escape, GDK_SHIFT_MASK},
      {"Ctrl+KP_Add", GDK_KEY_KP_Add, GDK_CONTROL_MASK},
  };
  for (const auto& c : cases) {
    auto parsed = gdk_accelerator(c.text);
    // Reading `parsed->` needs a value, so a failed parse ends the test here and later rows are
    // not tried.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
  }
}

TEST(GtkMenuText, TurnsAccessKeysIntoGtkMnemonics) {
  EXPECT_EQ(gtk_mnemonic("&About"), "_About");
  EXPECT_EQ(gtk_mnemonic("Cu&t"), "Cu_t");
  // A doubled ampersand stands for a literal one, while a literal underscore must be doubled
  // because GTK takes a single one as the mnemonic marker.
  EXPECT_EQ(gtk_mnemonic("Save && Quit"), "Save & Quit");
  EXPECT_EQ(gtk_mnemonic("snake_case"), "snake__case");
  EXPECT_EQ(gtk_mnemonic("Check for Updates\u2026"), "Check for Updates\u2026");
  EXPECT_EQ(gtk_mnemonic("trailing&"), "trailing&");
}

TEST(GtkMenuPlan, RefusesABadAcceleratorNamingTheItem) {
  Menu menu{{Submenu{"Window", {MenuItem{"close_tab", "Close Tab", true, "CmdOrCtrl+Nope"}}}}};
  auto plan = plan_menu(menu);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "invalid accelerator `CmdOrCtrl+Nope`: unknown key `Nope` (menu item `close_tab`)");
}

TEST(GtkMenuPlan, KeepsEntriesInOrder) {
  Menu menu{{Submenu{"&Quorl",
                     {PredefinedItem::About, Separator{}, MenuItem{"check", "Check", false, std::nullopt}}}}};
  auto plan = plan_menu(menu);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ((*plan)[0].label, "_Quorl");
  ASSERT_EQ((*plan)[0].entries.size(), 3u);
  EXPECT_EQ(std::get<PredefinedItem>((*plan)[0].entries[0]), PredefinedItem::About);
  EXPECT_TRUE(std::holds_alternative<Separator>((*plan)[0].entries[1]));
  const auto& item = std::get<PlannedItem>((*plan)[0].entries[2]);
  EXPECT_EQ(item.id, "check");
  EXPECT_FALSE(item.enabled);
  EXPECT_FALSE(item.accelerator);
}

}  // namespace
}  // namespace framework::gtk
