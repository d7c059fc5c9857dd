/*
 * Tests that start_thread runs its body with the requested stack size and description, that join
 * returns false when an exception escapes the body, and that fill_random gives different bytes on
 * two calls.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/random.h"

namespace {

TEST(Thread, RunsTheBodyWithTheRequestedStackAndDescription) {
  std::optional<std::size_t> stack;
  std::optional<std::string> description;
  auto thread = platform::start_thread("ctx-thread", 8u << 20, [&] {
    stack = platform::current_thread_stack_size();
    description = platform::current_thread_description();
  });
  ASSERT_TRUE(thread);
  EXPECT_TRUE((*thread)->join());
  ASSERT_TRUE(stack);
  // The stack may be reported somewhat larger than the 8 MiB asked for, so any size from 8 MiB up
  // to but not including 9 MiB is accepted.
  EXPECT_GE(*stack, 8u << 20);
  EXPECT_LT(*stack, 9u << 20);
  if (description) {
    EXPECT_EQ(*description, "ctx-thread");
  }
}

TEST(Thread, ReportsABodyThatEndsByAFailure) {
  auto thread = platform::start_thread("failing", 1u << 20, [] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thread);
  EXPECT_FALSE((*thread)->join());
}

TEST(Random, FillsDifferentBytesEachTime) {
  std::uint8_t a[16] = {}, b[16] = {};
  platform::fill_random(a);
  platform::fill_random(b);
  EXPECT_NE(std::vector<std::uint8_t>(a, a + 16), std::vector<std::uint8_t>(b, b + 16));
}

}  // namespace
