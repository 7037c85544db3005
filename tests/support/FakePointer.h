#pragma once

#include "platform/Pointer.h"

#include <utility>
#include <vector>

namespace kelvara::test {

class FakePointer : public platform::Pointer {
 public:
  void moveTo(int x, int y) override { moves.emplace_back(x, y); }

  std::vector<std::pair<int, int>> moves;
};

}  // namespace kelvara::test
