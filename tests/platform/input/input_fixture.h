#pragma once
// A client with the game's data and its input system, and a recorder of
// every callback of an InputActions instance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/input/input_actions.h"
#include "platform/input/input_system.h"
#include "test_support.h"

namespace tp::testing {

struct InputFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  InputSystem* input = nullptr;

  void SetUp() override {
    ctx = std::make_unique<Context>(Options("input", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
    input = &Context::Current().Get<InputSystem>();
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  void Frame(int n = 1) { tp::testing::Run(*ctx, n); }
  Keyboard& kb() { return input->keyboard(); }
};

// Writes "Map/Action:phase" for every callback of every action.
struct CallbackLog {
  std::vector<std::string> lines;
  void Attach(InputActionAsset& asset) {
    for (auto& m : asset.actionMaps())
      for (auto& a : m->actions()) {
        std::string name = m->name() + "/" + a->name();
        a->started += [this, name](const InputActionCallbackContext&) { lines.push_back(name + ":started"); };
        a->performed += [this, name](const InputActionCallbackContext&) { lines.push_back(name + ":performed"); };
        a->cancelled += [this, name](const InputActionCallbackContext&) { lines.push_back(name + ":cancelled"); };
      }
  }
  // The lines of one phase, in order.
  std::vector<std::string> Of(const std::string& phase) const {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (l.size() > phase.size() && l.compare(l.size() - phase.size(), phase.size(), phase) == 0)
        out.push_back(l.substr(0, l.size() - phase.size() - 1));
    return out;
  }
  std::vector<std::string> Take() {
    auto l = std::move(lines);
    lines.clear();
    return l;
  }
};

}  // namespace tp::testing
