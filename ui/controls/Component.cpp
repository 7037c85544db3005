/*
 * Links two components in both directions, so that whichever is destroyed first drops out of the
 * other's list and then notifies it.
 */
#include "ui/controls/Component.h"

#include <algorithm>

namespace kelvara::ui {

Component::~Component() {
  // The list is moved out first, because a notified component may call removeFreeNotification,
  // which would otherwise erase from the vector being walked.
  auto others = std::move(freeNotifies_);
  for (Component* other : others) {
    other->forget(*this);
    other->notification(*this, Operation::Remove);
  }
}

void Component::freeNotification(Component& other) {
  if (&other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), &other) == freeNotifies_.end())
    freeNotifies_.push_back(&other);
  if (std::find(other.freeNotifies_.begin(), other.freeNotifies_.end(), this) == other.freeNotifies_.end())
    other.freeNotifies_.push_back(this);
}

void Component::removeFreeNotification(Component& other) {
  forget(other);
  other.forget(*this);
}

void Component::notification(Component&, Operation) {}

void Component::forget(const Component& other) {
  std::erase(freeNotifies_, &other);
}

}  // namespace kelvara::ui
