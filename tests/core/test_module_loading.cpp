// Loading a PKCS#11 module by its UTF-8 path (LoadLibraryW on Windows, dlopen elsewhere), with
// a module of card readers without a card: its slots are listed, from a folder and file whose
// names have č, ć, š, đ and ž as well, and a module that is not there is refused by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/base/utf8_path.h"
#include "pades_core/errors.h"
#include "pades_core/tokens.h"
#include "support/environment.h"
#include "support/fixture.h"

using pades_core::engine::utf8_path;
using velmora_test::ScopedEnvironment;
using velmora_test::TempDir;

namespace {

const std::string kModule = VELMORA_EMPTY_READERS_MODULE;

struct LoadCase {
  const char* name;
  const char* readers;  // VELMORA_EMPTY_READERS for the module
  bool local_letters;   // the module is copied to a folder and file named with č, ć, š, đ, ž
  size_t slots;
};

class ModuleLoading : public testing::TestWithParam<LoadCase> {};

TEST_P(ModuleLoading, ListsTheReadersWithoutTokens) {
  const LoadCase& c = GetParam();
  TempDir dir;
  std::string module = kModule;
  if (c.local_letters) {
    const std::string folder = dir.file("Moduli čćšđž");
    std::filesystem::create_directory(utf8_path(folder));
    module = folder + "/modul čćšđž" + utf8_path(kModule).extension().string();
    std::filesystem::copy_file(utf8_path(kModule), utf8_path(module));
  }
  ScopedEnvironment readers("VELMORA_EMPTY_READERS", std::string(c.readers));
  const auto slots = pades_core::list_pkcs11_slots(module);
  ASSERT_EQ(slots.size(), c.slots);
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].index, static_cast<int>(i));
    EXPECT_FALSE(slots[i].present);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleLoading,
                         testing::Values(LoadCase{"TwoReaders", "2", false, 2},
                                         LoadCase{"NoSlot", "0", false, 0},
                                         LoadCase{"LocalLettersInThePath", "3", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleLoading, MissingModuleIsRefusedByName) {
  TempDir dir;
  const std::string missing = dir.file("nema čćšđž") + utf8_path(kModule).extension().string();
  try {
    pades_core::list_pkcs11_slots(missing);
    FAIL() << "a missing module was loaded";
  } catch (const pades_core::Pkcs11Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("cannot load PKCS#11 module"), std::string::npos) << text;
    EXPECT_NE(text.find("nema čćšđž"), std::string::npos) << text;
  }
}

}  // namespace
