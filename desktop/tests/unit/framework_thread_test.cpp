// Started threads: the name and stack each one is started with, the name an
// unnamed one keeps, the thread nobody waits for, and a start the system
// refuses.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "framework/thread.h"

namespace framework {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::string name;
  std::size_t stack_size = 0;
  std::thread::id id;
};

Seen seen_from_inside() {
  Seen seen;
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen.name = name;
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &seen.stack_size);
  pthread_attr_destroy(&attributes);
  seen.id = std::this_thread::get_id();
  return seen;
}

std::size_t system_stack_size() {
  pthread_attr_t attributes;
  pthread_getattr_default_np(&attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(FrameworkThread, RunsTheBodyUnderItsNameWithTheStackAsked) {
  struct Case {
    const char* name;
    std::size_t stack_size;
    std::size_t expected_stack;
  };
  const Case cases[] = {
      {"system-stack", kSystemStack, system_stack_size()},
      {"large-stack", 16 * 1024 * 1024, 16 * 1024 * 1024},
  };
  for (const Case& c : cases) {
    Seen seen;
    auto thread = start_thread(
        c.name, [&seen] { seen = seen_from_inside(); }, c.stack_size);
    ASSERT_TRUE(thread.has_value()) << c.name << ": " << thread.error().message();
    EXPECT_TRUE(thread->joinable());
    thread->join();
    EXPECT_FALSE(thread->joinable());
    EXPECT_EQ(seen.name, c.name);
    EXPECT_EQ(seen.stack_size, c.expected_stack) << c.name;
    EXPECT_NE(seen.id, std::this_thread::get_id());
  }
}

// The system gives a new thread the name of the thread that starts it; a
// named starter tells that name from the process's.
TEST(FrameworkThread, UnnamedThreadKeepsTheNameOfTheThreadThatStartedIt) {
  Seen starter, started;
  auto outer = start_thread("the-starter", [&starter, &started] {
    starter = seen_from_inside();
    auto inner = start_thread(kUnnamed, [&started] { started = seen_from_inside(); });
    ASSERT_TRUE(inner.has_value()) << inner.error().message();
    inner->join();
  });
  ASSERT_TRUE(outer.has_value()) << outer.error().message();
  outer->join();
  EXPECT_EQ(starter.name, "the-starter");
  EXPECT_EQ(started.name, starter.name);
  EXPECT_NE(started.id, starter.id);
}

TEST(FrameworkThread, PanicOnAnUnnamedThreadIsReportedAsUnnamed) {
  ::testing::internal::CaptureStderr();
  auto thread = start_thread(kUnnamed, [] { panic("it broke"); });
  if (thread) thread->join();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(thread.has_value()) << thread.error().message();
  EXPECT_TRUE(printed.starts_with("thread '<unnamed>' panicked at ")) << printed;
}

TEST(FrameworkThread, DetachedThreadRunsOnItsOwn) {
  auto seen = std::make_shared<std::promise<Seen>>();
  const auto started = start_detached_thread("on-its-own", [seen] { seen->set_value(seen_from_inside()); });
  ASSERT_TRUE(started.has_value()) << started.error().message();
  auto result = seen->get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get().name, "on-its-own");
}

TEST(FrameworkThread, RefusedStartAnswersTheErrorAndDropsTheBodyUnrun) {
  auto owned = std::make_shared<int>(0);
  bool ran = false;
  // A one-byte stack is below any the system accepts.
  auto thread = start_thread(
      "refused", [owned, &ran] { ran = true; }, 1);
  ASSERT_FALSE(thread.has_value());
  EXPECT_EQ(thread.error().value(), EINVAL);
  EXPECT_EQ(owned.use_count(), 1);  // the body, and its copy of `owned`, are gone
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace framework
