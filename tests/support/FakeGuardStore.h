#pragma once

#include "guard/GuardStore.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvara::test {

// The shared store as a row in memory, with what a child or a reader can do to it.
class FakeGuardStore : public guard::GuardStore {
 public:
  guard::StoreReading read() override {
    ++reads;
    guard::StoreReading reading;
    if (busy) {
      reading.state = guard::StoreReading::State::Busy;
    } else if (!row) {
      reading.problem = "set.sdb is empty";
    } else {
      reading.state = guard::StoreReading::State::Row;
      reading.row = *row;
      reading.otherRows = otherRows;
    }
    return reading;
  }
  bool writeRemaining(const std::string& remaining) override {
    if (!writable()) return false;
    row->Resttime = remaining;
    writes.push_back("count " + remaining);
    return true;
  }
  bool putBack(const LoadedSettings& whole) override {
    if (!writable()) return false;
    row = whole;
    otherRows = false;
    writes.push_back("row");
    return true;
  }
  bool replace(const LoadedSettings& whole) override {
    if (busy || writesLocked) return false;
    row = whole;
    otherRows = false;
    writes.push_back("new store");
    return true;
  }

  std::optional<LoadedSettings> row;  // nothing: emptied
  bool otherRows = false;
  bool busy = false;          // a lock held on reads and writes
  bool writesLocked = false;  // a reader's lock: reads go on, writes fail
  std::vector<std::string> writes;
  int reads = 0;

 private:
  bool writable() const { return row && !busy && !writesLocked; }
};

}  // namespace kelvara::test
