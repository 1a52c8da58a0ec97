// The compiled-in permission catalogue and the grants it resolves to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "capabilities_expected.h"
#include "manifest/capabilities.h"

namespace quorl::manifest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::expected_area_commands;
using testing::expected_multiple_entries;
using testing::full_name;

// The data is built once with new and freed when the suite ends. Tests reach it through a pointer
// to const, so none can alter what a later one reads.
class CapabilitiesData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = new AccessData(build_access_data()); }
  static void TearDownTestSuite() { delete data_; }
  static const AccessData* data_;
};
const AccessData* CapabilitiesData::data_ = nullptr;

// Catalogue keys of core areas carry a "core:" prefix that command names lack: "core:window"
// becomes "window", while "log" and the bare "core" stay as they are.
std::string area_of_key(const std::string& key) { return key.starts_with("core:") ? key.substr(5) : key; }

// The distinct commands that an entry's default set grants, following nested
// references.
std::set<std::string> default_commands(const PermissionCatalogue& catalogue, const std::string& key) {
  // Being a set, this counts a command once even if several members or nested sets grant it.
  std::set<std::string> commands;
  const CatalogueEntry& entry = catalogue.at(key);
  for (const std::string& member : entry.default_set.permissions) {
    // A colon marks a reference to another entry, while a plain member names a permission of this
    // entry. Cutting at the last colon turns "core:path:default" into the key "core:path", whose
    // default set is then followed, whatever the last part says. The recursion ends only if
    // references form no cycle.
    if (member.find(':') != std::string::npos) {
      auto nested = default_commands(catalogue, member.substr(0, member.rfind(':')));
      commands.insert(nested.begin(), nested.end());
    } else {
      for (const std::string& command : entry.permissions.at(member).commands_allow) {
        // Full names keep areas apart: "new" exists for menu and tray, and as bare names the two
        // would merge and lower the count for "core".
        commands.insert(full_name(area_of_key(key), command));
      }
    }
  }
  return commands;
}

TEST_F(CapabilitiesData, CatalogueHasFifteenEntriesAndTheirPermissions) {
  struct Row {
    std::string key;
    std::size_t commands, permissions, default_commands;
  };
  // The permission count is twice the command count, one allow and one deny for each command. The
  // opener has 2 * 3 + 1 = 7, since its URL permission names no command. "core" defines nothing
  // itself, and its 92 is the sum of the nine core areas: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28.
  const Row rows[] = {
      {"core", 0, 0, 92},           {"core:app", 16, 32, 8},   {"core:event", 4, 8, 4},
      {"core:image", 5, 10, 5},     {"core:menu", 22, 44, 22}, {"core:path", 8, 16, 8},
      {"core:resources", 1, 2, 1},  {"core:tray", 12, 24, 12}, {"core:webview", 18, 36, 4},
      {"core:window", 79, 158, 28}, {"log", 1, 2, 1},          {"notification", 16, 32, 16},
      {"opener", 3, 7, 2},          {"updater", 4, 8, 4},      {"window-state", 3, 6, 3},
  };
  const PermissionCatalogue& catalogue = data_->catalogue;
  // With the size fixed at 15 and each of the 15 distinct rows found below, the catalogue can hold
  // no entry that the table lacks.
  ASSERT_EQ(catalogue.size(), 15u);
  std::size_t permissions = 0, commands = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(catalogue.contains(row.key));
    const CatalogueEntry& entry = catalogue.at(row.key);
    std::set<std::string> defined;
    for (const auto& [id, permission] : entry.permissions) {
      defined.insert(permission.commands_allow.begin(), permission.commands_allow.end());
    }
    EXPECT_EQ(defined.size(), row.commands);
    EXPECT_EQ(entry.permissions.size(), row.permissions);
    EXPECT_EQ(default_commands(catalogue, row.key).size(), row.default_commands);
    EXPECT_EQ(entry.default_set.identifier, "default");
    EXPECT_EQ(entry.default_set.description, "");
    permissions += entry.permissions.size();
    commands += defined.size();
  }
  // 385 is 2 * 192 plus the opener's one permission without a command.
  EXPECT_EQ(permissions, 385u);
  EXPECT_EQ(commands, 192u);
}

TEST_F(CapabilitiesData, EveryCommandHasAnAllowAndADenyPermissionOfItsOwn) {
  for (const auto& [key, entry] : data_->catalogue) {
    for (const auto& [id, permission] : entry.permissions) {
      SCOPED_TRACE(key + ":" + id);
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.scope_deny.has_value());
      // This permission carries only a scope, so the rules below do not fit it; its identifier and
      // the absence of a deny scope are still checked above.
      if (id == "allow-default-urls") continue;
      EXPECT_FALSE(permission.scope_allow.has_value());
      // Anything not starting with "allow-" is handled as a deny permission, and an identifier
      // with some other prefix then fails the last comparison.
      bool allow = id.starts_with("allow-");
      const auto& named = allow ? permission.commands_allow : permission.commands_deny;
      const auto& other = allow ? permission.commands_deny : permission.commands_allow;
      // This must be fatal, since named[0] is read below.
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      // The copy is changed from the command's spelling to the identifier's: "open_url" becomes
      // "open-url", which gives "allow-open-url" or "deny-open-url".
      std::string kebab = named[0];
      std::ranges::replace(kebab, '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + kebab);
    }
  }
}

TEST_F(CapabilitiesData, CoreDefaultNamesTheNineCoreDefaultSetsInOrder) {
  const CatalogueEntry& core = data_->catalogue.at("core");
  EXPECT_TRUE(core.permissions.empty());
  // ElementsAre compares position by position, so reordering the references fails even if the same
  // nine remain.
  EXPECT_THAT(core.default_set.permissions,
              ElementsAre("core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"));
}

TEST_F(CapabilitiesData, OpenerDefaultUrlsCarryTheFourUrlValues) {
  const Permission& urls = data_->catalogue.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty());
  EXPECT_TRUE(urls.commands_deny.empty());
  ASSERT_TRUE(urls.scope_allow.has_value());
  EXPECT_EQ(framework::Json(*urls.scope_allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

TEST_F(CapabilitiesData, ResolvedGrantsHold122CommandsWith138Entries) {
  const ResolvedGrants& grants = data_->grants;
  std::size_t entries = 0;
  for (const auto& [command, list] : grants.allowed) {
    SCOPED_TRACE(command);
    auto multiple = expected_multiple_entries().find(command);
    // A command missing from the map of multiple entries is expected to have exactly one. A listed
    // command that is not granted at all never reaches this loop, and the totals below catch it.
    EXPECT_EQ(list.size(), multiple == expected_multiple_entries().end() ? 1u : multiple->second);
    for (const GrantEntry& entry : list) {
      // One entry covers both windows, so a second entry for a command does not stand for a second
      // window.
      EXPECT_THAT(entry.windows, ElementsAre("main", "notify"));
      EXPECT_TRUE(entry.webviews.empty());
    }
    entries += list.size();
  }
  EXPECT_EQ(grants.allowed.size(), 122u);
  EXPECT_EQ(entries, 138u);
  EXPECT_TRUE(grants.denied.empty());
  EXPECT_FALSE(grants.app_defines_permissions);
}

// Both sides are gathered into sorted sets, so the ordered comparison is one of equality: a
// missing grant and a surplus one both fail.
TEST_F(CapabilitiesData, GrantedCommandsAreExactlyTheListedOnes) {
  std::set<std::string> expected;
  std::set<std::string> defined;
  for (const auto& area : expected_area_commands()) {
    for (auto command : area.granted) expected.insert(full_name(area.area, command));
    for (auto command : area.granted) defined.insert(full_name(area.area, command));
    for (auto command : area.not_granted) defined.insert(full_name(area.area, command));
  }
  std::set<std::string> granted;
  for (const auto& [command, list] : data_->grants.allowed) granted.insert(command);
  EXPECT_THAT(granted, ElementsAreArray(expected));

  std::set<std::string> catalogue_commands;
  for (const auto& [key, entry] : data_->catalogue) {
    for (const auto& [id, permission] : entry.permissions) {
      for (const auto& command : permission.commands_allow) {
        catalogue_commands.insert(full_name(area_of_key(key), command));
      }
    }
  }
  // The two lists of the expected table together must equal the catalogue, so a new catalogue
  // command fails until it is put in one of them.
  EXPECT_THAT(catalogue_commands, ElementsAreArray(defined));
  // 192 defined less 122 granted leaves 70.
  EXPECT_EQ(defined.size() - expected.size(), 70u);
}

TEST_F(CapabilitiesData, OnlyTheOpenerHasAGlobalScope) {
  const auto& scopes = data_->grants.global_scopes;
  ASSERT_EQ(scopes.size(), 1u);
  const GlobalScope& opener = scopes.at("opener");
  EXPECT_EQ(framework::Json(opener.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener.deny.empty());
}

// Each case puts the bad reference after a valid one, so one unknown name must fail the whole
// resolution. A bare "default" has no colon and so no entry key, which gets a message of its own.
TEST(CapabilitiesResolve, UnknownReferenceIsNamedInTheError) {
  PermissionCatalogue catalogue = build_permission_catalogue();
  struct Case {
    std::string reference, error;
  };
  const Case cases[] = {
      {"core:window:allow-fly", "unknown permission `core:window:allow-fly`"},
      {"nothing:default", "unknown permission `nothing:default`"},
      {"default", "permission reference `default` names no catalogue entry"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_grants(catalogue, {{"main"}, {"core:default", c.reference}});
    ASSERT_FALSE(resolved.has_value()) << c.reference;
    EXPECT_EQ(resolved.error(), c.error);
  }
}

// Permission names with dashes must come out as full command names with underscores:
// "opener:deny-open-url" fills "plugin:opener|open_url". Denials alone leave the allowed side
// empty.
TEST(CapabilitiesResolve, DenyPermissionsFillTheDeniedCommands) {
  auto resolved = resolve_grants(build_permission_catalogue(),
                                 {{"other"}, {"core:window:deny-close", "opener:deny-open-url"}});
  ASSERT_TRUE(resolved.has_value());
  EXPECT_TRUE(resolved->allowed.empty());
  ASSERT_EQ(resolved->denied.size(), 2u);
  EXPECT_THAT(resolved->denied.at("plugin:window|close")[0].windows, ElementsAre("other"));
  EXPECT_TRUE(resolved->denied.contains("plugin:opener|open_url"));
}

}  // namespace
}  // namespace quorl::manifest
