// The grammar of menu accelerators, apart from any platform's key codes.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "accelerator.h"

namespace framework::detail {
namespace {

// The platform of these tests knows one key name of its own.
bool knows(std::string_view name) { return name == "KP_Add"; }

TEST(FrameworkAccelerator, ReadsModifiersAndKey) {
  struct Case {
    const char* text;
    unsigned modifiers;
    Key key;
  };
  // A letter key is expected in lower case, beyond ASCII too: U+00C9 must come back as U+00E9. In
  // `Ctrl++` the second plus is the key itself, a plain character, while the word `Plus` gives the
  // distinct value NamedKey::Plus. KP_Add becomes a PlatformKey because knows() accepts that name.
  const Case cases[] = {
      {"CmdOrCtrl+W", kControl, U'w'},
      {"commandorcontrol+shift+z", kControl | kShift, U'z'},
      {"Ctrl+\u00c9", kControl, U'\u00e9'},
      {"Alt+F4", kAlt, FunctionKey{4}},
      {"Option+Return", kAlt, NamedKey::Enter},
      {"Ctrl++", kControl, U'+'},
      {"Ctrl+Plus", kControl, NamedKey::Plus},
      {"Meta+PageDown", kSuper, NamedKey::PageDown},
      {"Ctrl+1", kControl, U'1'},
      {"F24", 0, FunctionKey{24}},
      {"Control+Alt+Super+esc", kControl | kAlt | kSuper, NamedKey::Escape},
      {"Ctrl+KP_Add", kControl, PlatformKey{"KP_Add"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text, knows);
    // Stops the test here on a refusal, since the lines below dereference the result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_TRUE(parsed->key == c.key) << c.text;
  }
}

TEST(FrameworkAccelerator, NamesWhatIsWrong) {
  // The last part is read as the key and what precedes it as modifiers, so `Ctrl+W+X` blames W,
  // not X. `Ctrl+` has an empty key, while `Ctrl+Shift` ends in a modifier, and the two get
  // different texts. F25 is one past the F24 accepted above. The byte 0xff is not valid UTF-8 and
  // must be echoed unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid accelerator ``: no key"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: no key"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key after the modifiers"},
      {"Hyper+W", "invalid accelerator `Hyper+W`: unknown modifier `Hyper`"},
      {"Ctrl+Wibble", "invalid accelerator `Ctrl+Wibble`: unknown key `Wibble`"},
      {"Ctrl+W+X", "invalid accelerator `Ctrl+W+X`: unknown modifier `W`"},
      {"F25", "invalid accelerator `F25`: unknown key `F25`"},
      {"Ctrl+\xff", "invalid accelerator `Ctrl+\xff`: unknown key `\xff`"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_accelerator(text, knows);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error);
  }
}

}  // namespace
}  // namespace framework::detail
