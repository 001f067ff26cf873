// A main window as on a first start (empty settings store) with the dialogs double, for the
// GUI tests that drive the window's panels. Needs the isolated environment of
// isolated_env.h, so that clearing the store touches only the test's own.
#pragma once

#include <QSettings>
#include <memory>

#include "fake_dialogs.h"
#include "mendrel.h"

struct TestWindow {
  std::unique_ptr<Mendrel> w;
  FakeDialogs* dialogs = nullptr;  // owned by the window
};

inline TestWindow fresh_window() {
  QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
  auto fake = std::make_unique<FakeDialogs>();
  TestWindow out;
  out.dialogs = fake.get();
  out.w = std::make_unique<Mendrel>(std::move(fake));
  return out;
}
