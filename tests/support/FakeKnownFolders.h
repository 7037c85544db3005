#pragma once

#include "platform/KnownFolders.h"

namespace kelvara::test {

class FakeKnownFolders : public platform::KnownFolders {
 public:
  explicit FakeKnownFolders(std::string path = {}) : folder(std::move(path)) {}
  std::string commonAppData() const override { return folder; }

  std::string folder;
};

}  // namespace kelvara::test
