#pragma once

#include "budget/LoadedSettings.h"

#include <string>

namespace kelvara::guard {

struct StoreReading {
  enum class State {
    Row,   // read; its fields are as they stand, checked by the caller
    Busy,  // held by someone else: try again next second
    // Missing, emptied, not a store, another key, no table, no row with ID 1; or damaged: a
    // schema beside the program's table, statements past their bounds, too large. Made anew.
    Unreadable,
  };
  State state = State::Unreadable;
  LoadedSettings row;      // the row with ID 1
  bool otherRows = false;  // rows beside it, which only a hand at the store plants
  std::string problem;
};

// The shared store as the guard reaches it. Any user may write it: what it holds is read, never
// trusted.
class GuardStore {
 public:
  virtual ~GuardStore() = default;
  virtual StoreReading read() = 0;
  // False when the write did not happen (a lock held too long, a store gone): tried again later.
  virtual bool writeRemaining(const std::string& remaining) = 0;
  // The row back in place as the only one, whatever the table held.
  virtual bool putBack(const LoadedSettings& row) = 0;
  // A whole new store with the row, in place of whatever stands at the store's name.
  virtual bool replace(const LoadedSettings& row) = 0;
};

}  // namespace kelvara::guard
