// The gtk backend's pure parts: accelerators, access-key texts, page origins
// and the menu plan.
#include <gtest/gtest.h>

#include <string>

#include "gtk/accelerator.h"
#include "gtk/menu_bar.h"
#include "gtk/page_origin.h"

namespace framework::gtk {
namespace {

struct AcceleratorCase {
  const char* text;
  guint key;
  GdkModifierType modifiers;
};

TEST(GtkAccelerator, ReadsModifiersAndKey) {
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
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
  }
}

TEST(GtkAccelerator, NamesWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid accelerator ``: no key"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: no key"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key after the modifiers"},
      {"Hyper+W", "invalid accelerator `Hyper+W`: unknown modifier `Hyper`"},
      {"Ctrl+Wibble", "invalid accelerator `Ctrl+Wibble`: unknown key `Wibble`"},
      {"Ctrl+W+X", "invalid accelerator `Ctrl+W+X`: unknown modifier `W`"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error);
  }
}

TEST(GtkMenuText, TurnsAccessKeysIntoGtkMnemonics) {
  EXPECT_EQ(gtk_mnemonic("&About"), "_About");
  EXPECT_EQ(gtk_mnemonic("Cu&t"), "Cu_t");
  EXPECT_EQ(gtk_mnemonic("Save && Quit"), "Save & Quit");
  EXPECT_EQ(gtk_mnemonic("snake_case"), "snake__case");
  EXPECT_EQ(gtk_mnemonic("Check for Updates\u2026"), "Check for Updates\u2026");
  EXPECT_EQ(gtk_mnemonic("trailing&"), "trailing&");
}

TEST(GtkMenuPlan, RefusesABadAcceleratorNamingTheItem) {
  Menu menu{{Submenu{"Window", {MenuItem{"close_tab", "Close Tab", true, "CmdOrCtrl+Nope"}}}}};
  auto plan = plan_menu(menu);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(),
            "invalid accelerator `CmdOrCtrl+Nope`: unknown key `Nope` (menu item `close_tab`)");
}

TEST(GtkMenuPlan, KeepsEntriesInOrder) {
  Menu menu{{Submenu{"&Quorl", {PredefinedItem::About, Separator{},
                                MenuItem{"check", "Check", false, std::nullopt}}}}};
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

TEST(GtkPageOrigin, SerialisesLikeABrowser) {
  struct Case {
    const char* uri;
    const char* origin;
    bool local;
  };
  const Case cases[] = {
      {"quorl://localhost/index.html", "quorl://localhost", true},
      {"quorl://localhost/", "quorl://localhost", true},
      {"QUORL://LocalHost/a?b#c", "quorl://localhost", true},
      {"quorl://localhost:8080/", "quorl://localhost:8080", false},
      {"quorl://other/index.html", "quorl://other", false},
      {"http://localhost:5184/index.html", "http://localhost:5184", false},
      {"https://Example.com:443/x", "https://example.com", false},
      {"http://127.0.0.1:80/", "http://127.0.0.1", false},
      {"http://[::1]:8080/", "http://[::1]:8080", false},
      {"blob:quorl://localhost/5f0c", "quorl://localhost", true},
      {"about:blank", "null", false},
      {"data:text/html,hi", "null", false},
      {"file:///etc/passwd", "null", false},
      {"not a uri", "null", false},
      {"", "null", false},
  };
  for (const auto& c : cases) {
    PageOrigin origin = page_origin(c.uri);
    EXPECT_EQ(origin.origin, c.origin) << c.uri;
    EXPECT_EQ(origin.local, c.local) << c.uri;
  }
}

}  // namespace
}  // namespace framework::gtk
