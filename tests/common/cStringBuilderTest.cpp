// The string builder: growth in whole steps, insert and remove with their range errors, Find that
// never matches into the spare part, and HeapMinimize.
#include <gtest/gtest.h>

#include <string>

#include "common/cStringBuilder.h"
#include "platform/Error.h"

namespace {

constexpr long kStep = 8192;

cStringBuilder With(const std::string& text) {
  cStringBuilder sb;
  sb.Append(text);
  return sb;
}

template <typename F>
void ExpectError(long number, F&& f) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), number);
  }
}

TEST(cStringBuilder, ANewBuilderIsEmpty) {
  cStringBuilder sb;
  EXPECT_EQ(sb.Length(), 0);
  EXPECT_EQ(sb.Capacity(), 0);
  EXPECT_EQ(sb.ChunkSize(), kStep);
  EXPECT_EQ(sb.toString(), "");
}

TEST(cStringBuilder, AppendGrowsByWholeSteps) {
  cStringBuilder sb = With("abc");
  EXPECT_EQ(sb.Length(), 3);
  EXPECT_EQ(sb.Capacity(), kStep);
  EXPECT_EQ(sb.toString(), "abc");

  cStringBuilder big = With(std::string(kStep + 1, 'x'));
  EXPECT_EQ(big.Capacity(), 2 * kStep);  // two steps at once

  cStringBuilder one;
  for (long i = 0; i < kStep; ++i) one.Append('y');
  EXPECT_EQ(one.Capacity(), kStep);
  one.Append('z');
  EXPECT_EQ(one.Capacity(), 2 * kStep);
  EXPECT_EQ(one.Length(), kStep + 1);
  EXPECT_EQ(one.toString(), std::string(kStep, 'y') + "z");
}

TEST(cStringBuilder, AppendVariantsAndNulBytes) {
  cStringBuilder sb;
  sb.AppendNL("x");
  EXPECT_EQ(sb.toString(), "x\r\n");
  EXPECT_EQ(sb.Length(), 3);
  sb.AppendByVal(std::string("a\0b", 3));
  EXPECT_EQ(sb.toString(), std::string("x\r\na\0b", 6));
  sb.Append("");
  EXPECT_EQ(sb.Length(), 6);
}

TEST(cStringBuilder, InsertAndItsRange) {
  struct Case {
    long index;
    const char* result;  // nullptr: error 9
  } cases[] = {{0, "yabc"}, {1, "aybc"}, {3, "abcy"}, {4, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    cStringBuilder sb = With("abc");
    if (c.result) {
      sb.Insert(c.index, "y");
      EXPECT_EQ(sb.toString(), c.result) << c.index;
    } else {
      ExpectError(platform::kErrSubscriptOutOfRange, [&] { sb.Insert(c.index, "y"); });
      EXPECT_EQ(sb.toString(), "abc");
    }
  }
  cStringBuilder sb = With("ac");
  sb.InsertByVal(1, "b");
  EXPECT_EQ(sb.toString(), "abc");
}

TEST(cStringBuilder, InsertGrowsWhenNeeded) {
  cStringBuilder sb = With(std::string(kStep, 'a'));
  sb.Insert(1, "bc");
  EXPECT_EQ(sb.Capacity(), 2 * kStep);
  EXPECT_EQ(sb.toString(), "a" + std::string("bc") + std::string(kStep - 1, 'a'));
}

TEST(cStringBuilder, RemoveAndItsRange) {
  struct Case {
    long index, len;
    const char* result;
  } cases[] = {{1, 1, "ac"},    {0, 3, ""},       {3, 0, "abc"},   {2, 2, nullptr},
               {4, 0, nullptr}, {-1, 1, nullptr}, {1, -1, nullptr}};
  for (const auto& c : cases) {
    cStringBuilder sb = With("abc");
    if (c.result) {
      sb.Remove(c.index, c.len);
      EXPECT_EQ(sb.toString(), c.result) << c.index << "," << c.len;
      EXPECT_EQ(sb.Capacity(), kStep);
    } else {
      ExpectError(platform::kErrSubscriptOutOfRange, [&] { sb.Remove(c.index, c.len); });
      EXPECT_EQ(sb.toString(), "abc");
    }
  }
}

TEST(cStringBuilder, FindStaysInsideTheUsedText) {
  cStringBuilder sb = With("abc");
  EXPECT_EQ(sb.Find("c", 1, 0), 3);
  EXPECT_EQ(sb.Find("c ", 1, 0), 0);  // would reach into the spaces of the spare part
  EXPECT_EQ(sb.Find(" ", 1, 0), 0);
  EXPECT_EQ(sb.Find("a", 0, 0), 1);
  EXPECT_EQ(sb.Find("a", -5, 0), 1);
  EXPECT_EQ(sb.Find("a", 2, 0), 0);
  EXPECT_EQ(sb.Find("bc", 2, 0), 2);
  EXPECT_EQ(sb.Find("x", 1, 0), 0);
  EXPECT_EQ(sb.Find("a", 4, 0), 0);
}

TEST(cStringBuilder, FindCompareModes) {
  cStringBuilder sb = With("Hola \xC1NGEL");  // "Hola ÁNGEL" in Windows-1252
  EXPECT_EQ(sb.Find("hola", 1, 0), 0);
  EXPECT_EQ(sb.Find("hola", 1, 1), 1);
  EXPECT_EQ(sb.Find("\xE1ngel", 1, 1), 6);  // "ángel"
  EXPECT_EQ(sb.Find("", 3, 0), 3);
  EXPECT_EQ(sb.Find("", 3, 1), 3);
  ExpectError(platform::kErrInvalidProcedureCall, [&] { sb.Find("a", 1, 2); });
}

TEST(cStringBuilder, TheStringReplacesTheContent) {
  cStringBuilder sb = With("hello world");
  sb.TheString("hi");
  EXPECT_EQ(sb.toString(), "hi");
  EXPECT_EQ(sb.Capacity(), kStep);
  EXPECT_EQ(sb.Find(" ", 1, 0), 0);
  sb.TheString(std::string(kStep + 5, 'z'));
  EXPECT_EQ(sb.Capacity(), 2 * kStep);
  sb.TheString("short");
  EXPECT_EQ(sb.Capacity(), 2 * kStep);  // never reduced here
  sb.TheString("");
  EXPECT_EQ(sb.Length(), 0);
  EXPECT_EQ(sb.Capacity(), 0);
}

TEST(cStringBuilder, ClearEmptiesEverything) {
  cStringBuilder sb = With("abc");
  sb.Clear();
  EXPECT_EQ(sb.Length(), 0);
  EXPECT_EQ(sb.Capacity(), 0);
  EXPECT_EQ(sb.toString(), "");
}

TEST(cStringBuilder, HeapMinimizeLeavesAtMostOneSpareStep) {
  struct Case {
    long used, capacity_steps, expected_steps;
  } cases[] = {{10, 3, 1}, {kStep, 3, 2}, {2 * kStep + 1, 3, 3}, {0, 3, 1}, {kStep - 1, 1, 1}};
  for (const auto& c : cases) {
    cStringBuilder sb;
    sb.Append(std::string(c.capacity_steps * kStep, 'x'));
    sb.Remove(c.used, c.capacity_steps * kStep - c.used);
    ASSERT_EQ(sb.Capacity(), c.capacity_steps * kStep);
    sb.HeapMinimize();
    EXPECT_EQ(sb.Capacity(), c.expected_steps * kStep) << c.used;
    EXPECT_EQ(sb.toString(), std::string(c.used, 'x'));
  }
}

TEST(cStringBuilder, ChunkSizeChangesTheStepAndRefusesZeroOrLess) {
  cStringBuilder sb;
  sb.ChunkSize(4);
  EXPECT_EQ(sb.ChunkSize(), 4);
  sb.Append("abcde");
  EXPECT_EQ(sb.Capacity(), 8);
  for (long bad : {0L, -1L}) {
    ExpectError(platform::kErrInvalidProcedureCall, [&] { sb.ChunkSize(bad); });
    EXPECT_EQ(sb.ChunkSize(), 4);
  }
}

}  // namespace
