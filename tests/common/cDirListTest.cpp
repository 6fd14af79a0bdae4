// The FTP client's listing collection: attribute bits, keys without regard to case, positions
// counted from 1, and the collection's errors.
#include "common/cDirList.h"

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "tests/support/Errors.h"

using nuba_test::ErrorNumber;

TEST(cDirList, AddSetsEachFlagFromItsAttributeBit) {
  struct Caso {
    int32_t bit;
    bool cDirItem::*flag;
  };
  const Caso casos[] = {
      {0x1, &cDirItem::ReadOnly},    {0x2, &cDirItem::Hidden},       {0x4, &cDirItem::System},
      {0x10, &cDirItem::Directory},  {0x20, &cDirItem::Archive},     {0x80, &cDirItem::Normal},
      {0x100, &cDirItem::Temporary}, {0x800, &cDirItem::Compressed}, {0x1000, &cDirItem::Offline}};
  cDirList lista;
  for (const Caso& c : casos) {
    const cDirItem& item = lista.Add(c.bit, 1, 2, 3, 42, "f" + std::to_string(c.bit));
    for (const Caso& otro : casos) EXPECT_EQ(item.*(otro.flag), otro.bit == c.bit) << c.bit;
    EXPECT_EQ(item.CreationTime, 1);
    EXPECT_EQ(item.LastAccessTime, 2);
    EXPECT_EQ(item.LastWriteTime, 3);
    EXPECT_EQ(item.FileSize, 42);
  }
  EXPECT_EQ(lista.Count(), static_cast<int32_t>(std::size(casos)));
}

TEST(cDirList, ItemsByPositionAndByKeyAndTheirErrors) {
  cDirList lista;
  lista.Add(0x80, 0, 0, 0, 1, "uno.jpg");
  lista.Add(0x10, 0, 0, 0, 0, "Dos");
  EXPECT_EQ(lista.Item(1).Filename, "uno.jpg");
  EXPECT_EQ(lista.Item(2).Filename, "Dos");
  EXPECT_EQ(lista.Item("dos").Filename, "Dos");  // keys compare without regard to case
  EXPECT_EQ(ErrorNumber([&] { lista.Add(0, 0, 0, 0, 0, "UNO.JPG"); }), 457);
  EXPECT_EQ(ErrorNumber([&] { lista.Item(0); }), 5);
  EXPECT_EQ(ErrorNumber([&] { lista.Item(3); }), 5);
  EXPECT_EQ(ErrorNumber([&] { lista.Item("tres"); }), 5);
  std::vector<std::string> nombres;
  for (const cDirItem& i : lista) nombres.push_back(i.Filename);
  EXPECT_EQ(nombres, (std::vector<std::string>{"uno.jpg", "Dos"}));
  lista.Clear();
  EXPECT_EQ(lista.Count(), 0);
}
