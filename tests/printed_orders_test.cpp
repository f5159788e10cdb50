// The memory of the orders this screen printed on its own: once per order
// until it is opened again, bounded, and kept in a file across restarts of
// the program.
#include "brenvolt/core/PrintedOrders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kitchen::PrintedOrders;

TEST(KitchenPrintedOrders, AnOrderPrintsOnceUntilItIsOpenedAgain) {
  kitchen::PrintedOrders printed(3);
  EXPECT_TRUE(printed.Note(1, 1));
  EXPECT_FALSE(printed.Note(1, 1));
  EXPECT_TRUE(printed.Note(1, 2));  // another check of the order
  EXPECT_TRUE(printed.Contains(1, 1));
  printed.Forget(1, 1);
  EXPECT_FALSE(printed.Contains(1, 1));
  EXPECT_TRUE(printed.Note(1, 1));
  printed.Forget(9, 9);  // never noted: nothing happens
  EXPECT_EQ(2u, printed.size());

  // Only the latest orders are remembered.
  EXPECT_TRUE(printed.Note(2, 1));
  EXPECT_TRUE(printed.Note(3, 1));
  EXPECT_EQ(3u, printed.size());
  EXPECT_FALSE(printed.Contains(1, 2));  // the oldest went
  EXPECT_TRUE(printed.Contains(1, 1));
  EXPECT_TRUE(printed.Contains(3, 1));
}

TEST(KitchenPrintedOrders, TheListOutlivesTheProgramWithItsIdsWhole) {
  testsupport::TempDir dir("printed_orders");
  const fs::path file = dir.path() / PrintedOrders::kFileName;
  const std::time_t now = 1800000000;
  const long long big = 4294967301LL;  // beyond INT: the POS may count that far
  {
    PrintedOrders printed;
    printed.Load(file, now);  // no file yet: nothing printed
    EXPECT_EQ(0u, printed.size());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(printed.Note(big, 1, now - 60));
    EXPECT_TRUE(printed.Note(7, 2, now - 30));
    EXPECT_TRUE(printed.Note(8, 1, now - 10));
    printed.Forget(8, 1);  // sent back to unfinished here
  }
  {
    PrintedOrders again;
    again.Load(file, now);
    EXPECT_TRUE(again.Contains(big, 1));
    EXPECT_FALSE(again.Contains(big % 4294967296LL, 1)) << "an id cut to 32 bits names another order";
    EXPECT_TRUE(again.Contains(7, 2));
    EXPECT_FALSE(again.Contains(8, 1));
    EXPECT_EQ(2u, again.size());
    EXPECT_FALSE(again.Note(7, 2, now));
  }
  // Nothing is left beside it but the list itself.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(file, e.path());
  }
  EXPECT_EQ(1, files);
}

TEST(KitchenPrintedOrders, OldOrdersAndTheOldestBeyondTheBoundAreForgotten) {
  testsupport::TempDir dir("printed_orders");
  const fs::path file = dir.path() / PrintedOrders::kFileName;
  const std::time_t now = 1800000000;
  {
    PrintedOrders printed(3);
    printed.Load(file, now - 9 * 3600);
    EXPECT_TRUE(printed.Note(1, 1, now - 9 * 3600));  // printed nine hours ago
    EXPECT_TRUE(printed.Note(2, 1, now - 3600));
    EXPECT_TRUE(printed.Note(3, 1, now - 120));
  }
  PrintedOrders later(3);
  later.Load(file, now);
  EXPECT_FALSE(later.Contains(1, 1)) << "older than the eight hours a screen shows";
  EXPECT_TRUE(later.Contains(2, 1));
  EXPECT_TRUE(later.Contains(3, 1));
  EXPECT_TRUE(later.Note(4, 1, now));
  EXPECT_TRUE(later.Note(5, 1, now));
  EXPECT_EQ(3u, later.size());
  EXPECT_FALSE(later.Contains(2, 1)) << "the oldest beyond the bound";

  PrintedOrders reread(3);
  reread.Load(file, now);
  EXPECT_EQ(3u, reread.size());
  EXPECT_TRUE(reread.Contains(3, 1));
  EXPECT_TRUE(reread.Contains(5, 1));
}

TEST(KitchenPrintedOrders, ABrokenOrUnwritableListLosesNothingElse) {
  testsupport::TempDir dir("printed_orders");
  const fs::path file = dir.path() / PrintedOrders::kFileName;
  const std::time_t now = 1800000000;
  const std::string at = std::to_string(now - 5);
  // Lines that are no entry are skipped; the others count.
  testsupport::WriteFile(file, "# a note\n12 1 " + at + "\nnot a line\n13 x " + at + "\n14 1\n15 1 " + at +
                                   " extra\r\n16 2 " + at + "\r\n");
  PrintedOrders printed;
  printed.Load(file, now);
  EXPECT_TRUE(printed.Contains(12, 1));
  EXPECT_TRUE(printed.Contains(16, 2));
  EXPECT_EQ(2u, printed.size());

  // A place that takes no file (its folder is a file): the list in memory
  // still holds.
  testsupport::WriteFile(dir.path() / "not-a-folder", "");
  PrintedOrders unwritable;
  unwritable.Load(dir.path() / "not-a-folder" / PrintedOrders::kFileName, now);
  EXPECT_TRUE(unwritable.Note(17, 1, now));
  EXPECT_TRUE(unwritable.Contains(17, 1));
  EXPECT_FALSE(unwritable.Note(17, 1, now));
}

}  // namespace
