#pragma once

#include <vector>

namespace kelvara::ui {

enum class Operation { Insert, Remove };

// Base of the non-visual components a window owns. A component that keeps a reference to
// another it does not own asks to be told when that one goes (freeNotification), so that the
// reference never dangles.
class Component {
 public:
  explicit Component(Component* owner = nullptr) : owner_(owner) {}
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Component* owner() const { return owner_; }

  // From now on, whichever of the two goes first tells the other.
  void freeNotification(Component& other);
  void removeFreeNotification(Component& other);

 protected:
  virtual void notification(Component& component, Operation operation);

 private:
  void forget(const Component& other);

  Component* owner_;
  std::vector<Component*> freeNotifies_;
};

}  // namespace kelvara::ui
