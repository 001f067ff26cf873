// A main window with the dialogs double, for the GUI tests that drive the window's panels:
// with the settings store as the test left it (WindowWithFakes, a base for a test's own window
// with its helpers), or as on a first start (fresh_window: the store emptied first). Needs the
// isolated environment of isolated_env.h, so that the store is only the test's own.
#pragma once

#include <QSettings>
#include <memory>

#include "fake_dialogs.h"
#include "window/mendrel.h"

struct WindowWithFakes {
  FakeDialogs* fake = nullptr;  // owned by the window
  std::unique_ptr<Mendrel> w;
  WindowWithFakes() {
    auto dialogs = std::make_unique<FakeDialogs>();
    fake = dialogs.get();
    w = std::make_unique<Mendrel>(std::move(dialogs));
  }
};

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
